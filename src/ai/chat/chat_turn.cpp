/*
 * Runs one chat turn as a loop of rounds over a growing message list. run() picks the skill, puts
 * its prompt, the memories and the index hint into the system message, then calls run_round()
 * until a round answers, fails or is cancelled, or the skill's limit is used up. A round sends the
 * list, streams the reply through a StreamReader and, when the model asks for tools, has
 * run_tool_round() work on the same list, which the next round sends. The cancel flag is shared
 * with the registry, the reader and the HTTP request.
 */
#include "ai/chat/chat_turn.h"

#include <fmt/format.h>

#include <cmath>

#include "ai/chat/cancel_registry.h"
#include "framework/response_text.h"
#include "ai/chat/stream_reader.h"
#include "ai/chat/tool_round.h"
#include "ai/context_trim.h"
#include "ai/memory/distill.h"
#include "ai/memory/recall.h"
#include "ai/service_request.h"
#include "ai/skill_registry/registry.h"
#include "framework/text.h"
#include "ai/tool_registry/registry.h"
#include "ai/transcripts.h"
#include "bm25/bm25.h"

namespace quirel {
namespace {

// The system message the skill prompt, memories and index hint go into;
// null when the list does not begin with a system message with content.
ChatMessage* instructions_of(std::vector<ChatMessage>& working) {
  // The pointer goes stale once the list grows, so callers fetch it anew and use it at once.
  if (working.empty() || working.front().role != "system" || !working.front().content) return nullptr;
  return &working.front();
}

// An empty list gets a system message of its own; a list that begins with anything but a system
// message with content stays as it is, without the prompt.
void add_skill_prompt(std::vector<ChatMessage>& working, const std::string& prompt) {
  if (working.empty()) {
    working.push_back(ChatMessage{"system", prompt, std::nullopt, std::nullopt});
  } else if (ChatMessage* system = instructions_of(working)) {
    system->content = prompt + "\n\n" + *system->content;
  }
}

std::string round_limit_notice(uint32_t limit) {
  return fmt::format(
      "\n\n---\n\u26a0\ufe0f Reached the maximum of {} tool call rounds. You can continue the conversation to ask "
      "for more analysis.",
      limit);
}

OrderedJson request_body(const AiConfig& config, const std::vector<ChatMessage>& working, const OrderedJson& tools) {
  // JSON has no NaN or infinity, so such a temperature is sent as null.
  OrderedJson temperature = std::isfinite(config.temperature) ? OrderedJson(config.temperature) : OrderedJson(nullptr);
  return OrderedJson{{"max_tokens", config.max_tokens}, {"messages", to_json(working)}, {"model", config.model},
                     {"stream", true},                  {"temperature", temperature},  {"tools", tools}};
}

class ChatTurn {
 public:
  ChatTurn(const AppHandle& app, ChatTurnRequest request, const std::filesystem::path& quirel_dir, const EngineLog& log)
      : app_(app), request_(std::move(request)),
        endpoint_(request_.gateway.value_or(configured_endpoint(request_.config))), quirel_dir_(quirel_dir), log_(log),
        events_(app, request_.session_id) {}

  Status run();

 private:
  // ToolsRan alone leads to another round. Whoever returns Failed must have set failure_ first,
  // since run() returns that text.
  enum class RoundEnd { ToolsRan, Answered, Cancelled, Failed };

  RoundEnd run_round(const CancelFlag& cancel, const OrderedJson& tools, ToolRoundCounters& counters);
  RoundEnd failed(std::string text);
  void leave_transcript();

  AppHandle app_;
  // Must stay declared before endpoint_, whose initialiser reads the gateway and config from it;
  // members are initialised in declaration order.
  ChatTurnRequest request_;
  ChatEndpoint endpoint_;
  std::filesystem::path quirel_dir_;
  // Not a copy: the caller's log must outlive the turn.
  const EngineLog& log_;
  TurnEvents events_;
  HttpClient client_;
  std::vector<ChatMessage> working_;
  std::string failure_;
  size_t answered_text_ = 0;  // the answer text of the turn's rounds so far
};

Status ChatTurn::run() {
  const AiConfig& config = request_.config;
  working_ = request_.messages;

  std::string last_text;
  // The last message steers both the choice of skill and the recall of memories; with no messages
  // or no content it counts as empty text.
  if (!request_.messages.empty() && request_.messages.back().content) last_text = *request_.messages.back().content;
  std::string current = request_.current_skill_id.value_or(std::string(kDefaultSkillId));
  auto& skills = *app_.state<AiSkillRegistryState>().registry;
  std::string chosen = skills.detect_activation(last_text, request_.cwd.has_value(), current);
  auto skill = skills.get(chosen);
  // Leaving here is possible without cleanup, because no cancel flag is stored yet.
  if (!skill) return fail("Skill not found: " + chosen);
  if (chosen != current) events_.skill_changed(chosen, skill->display_name());
  add_skill_prompt(working_, skill->system_prompt());
  uint32_t limit = skill->max_iterations();

  log_("ai", redact(fmt::format("chat start: model={}, skill={}, deep={}, msgs={}, max_rounds={}, url={}",
                                    config.model, chosen, request_.deep_mode, request_.messages.size(), limit,
                                    endpoint_.url),
                        endpoint_.key));

  auto& cancels = app_.state<AiCancelRegistry>();
  CancelFlag cancel = cancels.start(request_.session_id);
  CancelGuard guard(cancels, request_.session_id);

  // Memories and index hint are appended, so the system message reads skill prompt, original text,
  // memories, hint. Without a system message both are dropped.
  std::string memories = recalled_memory_block(*app_.state<MemoryStoreState>().store, last_text, request_.cwd);
  if (ChatMessage* system = instructions_of(working_); system && !memories.empty()) {
    *system->content += "\n\n" + memories;
  }
  if (ChatMessage* system = instructions_of(working_); system && app_.state<Bm25State>().has_index()) {
    *system->content += kIndexHint;
  }
  OrderedJson tools = OrderedJson::array();
  for (auto& schema : app_.state<AiToolRegistryState>().registry->get_schemas_filtered(skill->tool_filter())) {
    tools.push_back(OrderedJson(std::move(schema)));
  }
  ToolRoundCounters counters;

  // With a limit of 3, three rounds that all run tools end the loop, and the third round's results
  // are not sent to the model in this turn; the notice below follows instead. A limit of 0 gives
  // the notice without any request.
  for (uint32_t round = 0; round < limit; ++round) {
    switch (run_round(cancel, tools, counters)) {
      case RoundEnd::ToolsRan:
        continue;
      case RoundEnd::Answered:
        leave_transcript();
        return ok();
      case RoundEnd::Cancelled:
        return ok();
      case RoundEnd::Failed:
        return fail(failure_);
    }
  }
  // The notice goes out as an event only and is not added to working_, so the transcript lacks it.
  events_.delta(round_limit_notice(limit));
  events_.done("");
  leave_transcript();
  return ok();
}

ChatTurn::RoundEnd ChatTurn::run_round(const CancelFlag& cancel, const OrderedJson& tools,
                                       ToolRoundCounters& counters) {
  if (cancel->load()) {
    events_.done("");
    return RoundEnd::Cancelled;
  }
  micro_compact(working_);

  // The reader starts from the text size of the earlier rounds: after answers of 100 and 250 bytes
  // the third round's reader is given 350.
  StreamReader reader(events_, cancel, answered_text_);
  HttpRequest http = chat_completions_request(endpoint_, dump_compact(request_body(request_.config, working_, tools)));
  http.cancel = cancel;
  // The reader is captured by reference and fed while send() runs, so it must be created before
  // the request and outlive it.
  http.on_chunk = [&reader](std::string_view piece) { return reader.block(piece); };
  auto response = client_.send(http);

  // The reader's own reasons for stopping are asked first. A transfer that it or the cancel flag
  // broke off can also come back as a failed response, and would otherwise be reported as "Request
  // failed".
  if (reader.limit_error()) return failed(*reader.limit_error());
  // A cancel while the service is silent aborts the transfer.
  if (reader.cancelled() || (!response && reader.notice_cancel())) return RoundEnd::Cancelled;
  if (!response) return failed("Request failed: " + response.error());
  if (!response->success()) {
    // The organisation's gateway no longer takes the session's token.
    if (response->status == 401 && request_.gateway) {
      return failed("API error (401 Unauthorized): the enterprise login has expired; log out and log in again");
    }
    std::string body = response->body_error ? std::string() : response_text(*response);
    return failed("API error (" + status_with_reason(response->status) + "): " + body);
  }
  // The status was a success but the body broke off midway. The reader is told first and asked
  // about a cancel afterwards, so a cancelled turn does not end as a failure.
  if (response->body_error) {
    reader.read_error(*response->body_error);
    if (reader.cancelled()) return RoundEnd::Cancelled;
    failure_ = *response->body_error;
    return RoundEnd::Failed;
  }

  RoundAnswer answer = std::move(reader).finish();
  // Counted before the answer is moved into the tool round below.
  answered_text_ += answer.text.size();
  // Both conditions are needed: a round that names tool calls as its finish reason but delivers
  // none is treated as a final answer.
  if (answer.finish_reason == "tool_calls" && !answer.tool_calls.empty()) {
    ToolRoundContext context{events_,
                             *cancel,
                             *app_.state<AiToolRegistryState>().registry,
                             ToolContext{request_.cwd.value_or(""), app_, request_.config,
                                         app_.state<MemoryStoreState>().store},
                             quirel_dir_,
                             log_};
    if (run_tool_round(context, std::move(answer), working_, counters) == ToolRoundEnd::Cancelled) {
      return RoundEnd::Cancelled;
    }
    return RoundEnd::ToolsRan;
  }
  events_.done(answer.text);
  return RoundEnd::Answered;
}

// Redacts once and stores the result, so the error event and the status returned by run() carry
// the same text.
ChatTurn::RoundEnd ChatTurn::failed(std::string text) {
  failure_ = redact(std::move(text), endpoint_.key);
  events_.error(failure_);
  return RoundEnd::Failed;
}

// The list as it was sent in the last request: the final answer is not in it.
void ChatTurn::leave_transcript() {
  // Reached after an answer or at the round limit, not after a cancel or a failure.
  save_transcript(app_.tasks(), quirel_dir_, request_.session_id, working_);
  maybe_spawn_distill(app_, working_, request_.config, request_.cwd, log_);
}

}  // namespace

Status run_chat_turn(const AppHandle& app, ChatTurnRequest request, const std::filesystem::path& quirel_dir,
                     const EngineLog& log) {
  return ChatTurn(app, std::move(request), quirel_dir, log).run();
}

}  // namespace quirel
