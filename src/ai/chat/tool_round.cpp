/*
 * Answers one round's tool calls and extends the conversation for the next request. run_tool_round
 * stores the assistant message first, then for each call either reports its refusal or lets
 * run_call execute the tool, and appends the reply under the call's id. The counters outlive the
 * round and decide when a hint or reminder is added. The cancel flag is read between calls, so
 * this loop doesn't interrupt a running one.
 */
#include "ai/chat/tool_round.h"

#include <fmt/format.h>

#include "ai/decay_cache.h"
#include "framework/text.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

constexpr size_t kLoggedArguments = 200;
constexpr uint32_t kSilentRoundsBeforeReminder = 3;
constexpr std::string_view kPythonTool = "run_python";
constexpr std::string_view kPythonFailureMarkers[] = {"Python execution failed", "Code blocked for security"};

std::string result_text(ToolOutcome outcome) {
  if (auto* result = std::get_if<ToolResult>(&outcome)) return std::move(result->content);
  return "Tool error: " + std::get<ToolError>(outcome).display();
}

bool has_python_failure(std::string_view text) {
  for (auto marker : kPythonFailureMarkers) {
    if (text.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

std::string run_call(const ToolRoundContext& context, const ToolCall& call, ToolRoundCounters& counters) {
  const std::string& name = call.function.name;
  const std::string& arguments = call.function.arguments;
  context.log("ai:tool", fmt::format("execute: {} args={}", name, truncate_str(arguments, kLoggedArguments)));
  auto parsed = parse_json(arguments);
  // Arguments that are not JSON reach the registry as null instead of ending the round.
  Json input = parsed ? std::move(parsed).value() : Json(nullptr);

  std::string text = result_text(context.tools.execute(name, std::move(input), context.call_context));
  if (text.size() > kOversizedToolOutput) {
    text = set_aside_tool_output(context.call_context.app.tasks(), context.call_context.memory_store,
                                 context.quirel_dir, name, text);
  }
  if (name == kPythonTool) {
    // The 2nd, 3rd and later failures in a row each get the hint, as only a run without a marker
    // sets the count to 0; other tools leave it alone.
    if (!has_python_failure(text)) {
      counters.python_failures = 0;
    } else if (++counters.python_failures >= 2) {
      text += kPythonHint;
    }
  }
  return text;
}

std::string calls_left_out_notice(size_t left_out) {
  return fmt::format(
      "Tool error: the last answer asked for {} tool calls more than the {} one answer may ask for; those were not "
      "run. Ask for them again in a later answer.",
      left_out, StreamReader::kToolCallsPerAnswer);
}

}  // namespace

ToolRoundEnd run_tool_round(const ToolRoundContext& context, RoundAnswer answer, std::vector<ChatMessage>& working,
                            ToolRoundCounters& counters) {
  // Taken before the text is moved out. Blank text counts as silent, yet it is kept as content
  // unless empty.
  bool silent = is_blank(answer.text);
  std::optional<std::string> content;
  if (!answer.text.empty()) content = std::move(answer.text);
  // Pads with none, so refusals[i] exists for every call.
  answer.refusals.resize(answer.tool_calls.size());
  // A refused call goes back to the model without the arguments it was
  // refused for.
  std::vector<ToolCall> asked = answer.tool_calls;
  // Only the copy is changed; the events below still show the arguments the stream reader kept.
  for (size_t i = 0; i < asked.size(); ++i) {
    if (answer.refusals[i]) asked[i].function.arguments = "{}";
  }
  working.push_back(ChatMessage{"assistant", std::move(content), std::move(asked), std::nullopt});

  for (size_t i = 0; i < answer.tool_calls.size(); ++i) {
    const ToolCall& call = answer.tool_calls[i];
    if (context.cancel.load()) {
      context.events.done("");
      return ToolRoundEnd::Cancelled;
    }
    context.events.tool_call(call);
    std::string text = answer.refusals[i] ? "Tool error: " + *answer.refusals[i] : run_call(context, call, counters);
    context.events.tool_result(call, text);
    // Moves the text, so it has to follow the event that shows it.
    working.push_back(ChatMessage{"tool", std::move(text), std::nullopt, call.id});
  }
  if (answer.calls_left_out > 0) {
    working.push_back(ChatMessage{"system", calls_left_out_notice(answer.calls_left_out), std::nullopt, std::nullopt});
  }

  // Silent rounds 1 and 2 only count; the 3rd adds the reminder and resets, so the next is due
  // after three more.
  if (!silent) {
    counters.silent_rounds = 0;
  } else if (++counters.silent_rounds >= kSilentRoundsBeforeReminder) {
    working.push_back(ChatMessage{"system", std::string(kProgressReminder), std::nullopt, std::nullopt});
    counters.silent_rounds = 0;
  }
  return ToolRoundEnd::Completed;
}

}  // namespace quirel
