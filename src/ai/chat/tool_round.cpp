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
  Json input = parsed ? std::move(parsed).value() : Json(nullptr);

  std::string text = result_text(context.tools.execute(name, std::move(input), context.call_context));
  if (text.size() > kOversizedToolOutput) {
    text = set_aside_tool_output(context.call_context.app.tasks(), context.call_context.memory_store,
                                 context.quirel_dir, name, text);
  }
  if (name == kPythonTool) {
    if (!has_python_failure(text)) {
      counters.python_failures = 0;
    } else if (++counters.python_failures >= 2) {
      text += kPythonHint;
    }
  }
  return text;
}

}  // namespace

ToolRoundEnd run_tool_round(const ToolRoundContext& context, RoundAnswer answer, std::vector<ChatMessage>& working,
                            ToolRoundCounters& counters) {
  bool silent = is_blank(answer.text);
  std::optional<std::string> content;
  if (!answer.text.empty()) content = std::move(answer.text);
  working.push_back(ChatMessage{"assistant", std::move(content), answer.tool_calls, std::nullopt});

  for (const auto& call : answer.tool_calls) {
    if (context.cancel.load()) {
      context.events.done("");
      return ToolRoundEnd::Cancelled;
    }
    context.events.tool_call(call);
    std::string text = run_call(context, call, counters);
    context.events.tool_result(call, text);
    working.push_back(ChatMessage{"tool", std::move(text), std::nullopt, call.id});
  }

  if (!silent) {
    counters.silent_rounds = 0;
  } else if (++counters.silent_rounds >= kSilentRoundsBeforeReminder) {
    working.push_back(ChatMessage{"system", std::string(kProgressReminder), std::nullopt, std::nullopt});
    counters.silent_rounds = 0;
  }
  return ToolRoundEnd::Completed;
}

}  // namespace quirel
