/*
 * Condenses a long chat into one stored memory. maybe_spawn_distill checks the length and queues a
 * task; that task has run_distillation call distill_conversation, which renders the messages as
 * text, sends them to the model through call_llm_for_distill and turns the JSON answer into a
 * Memory for the store. Errors travel up as Result values and end in report_failure, so the chat
 * turn doesn't see them. The JsonReader specialisations describe two layers: the service's
 * envelope and the JSON the model wrote inside it.
 */
#include "ai/memory/distill.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

#include "framework/record_json.h"
#include "ai/service_request.h"
#include "framework/text.h"
#include "framework/utf8.h"
#include "framework/clock.h"
#include "framework/ids.h"

namespace quirel {

namespace {

constexpr size_t kConversationBytes = 50000;
constexpr size_t kLoggedContentChars = 80;

// The conversation is appended straight after the last line, so the text has to end with that
// heading and its line break. The four keys shown here are the ones the DistillResult reader
// requires; change both together.
constexpr const char* kInstruction =
    "Analyze this conversation and extract the most important learning or fact.\n"
    "Output ONLY valid JSON in this exact format (no markdown, no code blocks):\n"
    "\n"
    "{\n"
    "  \"content\": \"A concise summary of the key learning (1-2 sentences)\",\n"
    "  \"memory_type\": \"core|episodic|procedural|semantic\",\n"
    "  \"importance\": 0.8,\n"
    "  \"tags\": [\"tag1\", \"tag2\"]\n"
    "}\n"
    "\n"
    "Guidelines:\n"
    "- core: Persistent facts about user/project (importance 0.8-1.0)\n"
    "- episodic: What happened in this conversation (importance 0.5-0.7)\n"
    "- procedural: How to do something (importance 0.6-0.9)\n"
    "- semantic: General knowledge/concepts (importance 0.4-0.7)\n"
    "- Extract 2-4 relevant tags\n"
    "- Focus on actionable or memorable insights\n"
    "\n"
    "Conversation:\n";

struct CompletionMessage {
  std::string content;
};
struct CompletionChoice {
  CompletionMessage message;
};
struct CompletionResponse {
  std::vector<CompletionChoice> choices;
};
// memory_type stays plain text here so that memory_type_from_str can accept any letter case from
// the model; the MemoryType reader takes lower case only.
struct DistillResult {
  std::string content;
  std::string memory_type;
  F32Field importance;
  std::vector<std::string> tags;
};

// Models may wrap the JSON in a code block although the prompt forbids it. The longer "```json"
// has to go before the bare fence, or the word "json" would stay in front of the object. For
// "```json\n{}\n```" 7 bytes go in front and 3 behind, and the last trim removes the two line
// breaks, leaving "{}".
std::string strip_fences(std::string_view answer) {
  std::string text = trim_white_space(answer);
  std::string_view view = text;
  while (view.starts_with("```json")) view.remove_prefix(7);
  while (view.starts_with("```")) view.remove_prefix(3);
  while (view.ends_with("```")) view.remove_suffix(3);
  return trim_white_space(view);
}

// An error can carry the service's reply body or the model's answer, so it goes through redact
// with the API key before it is printed.
void report_failure(const std::string& what, const std::string& error, const AiConfig& config) {
  std::fprintf(stderr, "[ai:distill] %s: %s\n", what.c_str(), redact(error, config.api_key).c_str());
}

}  // namespace

// These specialisations must stand before the parse_record calls below that use them, and the
// inner records come before the outer ones that contain them.
template <>
struct JsonReader<CompletionMessage> {
  static Mismatch read(const Json& value, CompletionMessage& out) {
    return FieldReader(value, "struct CompletionMessage").required("content", out.content).result();
  }
};
template <>
struct JsonReader<CompletionChoice> {
  static Mismatch read(const Json& value, CompletionChoice& out) {
    return FieldReader(value, "struct CompletionChoice").required("message", out.message).result();
  }
};
template <>
struct JsonReader<CompletionResponse> {
  static Mismatch read(const Json& value, CompletionResponse& out) {
    return FieldReader(value, "struct CompletionResponse").required("choices", out.choices).result();
  }
};
template <>
struct JsonReader<DistillResult> {
  static Mismatch read(const Json& value, DistillResult& out) {
    return FieldReader(value, "struct DistillResult")
        .required("content", out.content)
        .required("memory_type", out.memory_type)
        .required("importance", out.importance)
        .required("tags", out.tags)
        .result();
  }
};

// Messages of any other role add no line, and a tool call adds its name but not its arguments.
std::string format_conversation(const std::vector<ChatMessage>& conversation) {
  std::vector<std::string> lines;
  for (const auto& message : conversation) {
    if (message.role == "user" && message.content) {
      lines.push_back("User: " + *message.content);
    } else if (message.role == "assistant") {
      // An assistant turn may consist of tool calls alone; its absent or blank text then gives no
      // empty "Assistant: " line.
      if (message.content && !is_blank(*message.content)) lines.push_back("Assistant: " + *message.content);
      if (message.tool_calls) {
        for (const auto& call : *message.tool_calls) lines.push_back("  [Tool: " + call.function.name + "]");
      }
    }
  }
  std::string text = fmt::format("{}", fmt::join(lines, "\n"));
  if (text.size() > kConversationBytes) {
    text = std::string(first_chars(text, kConversationBytes)) + "...\n[conversation truncated]";
  }
  return text;
}

// Failures are told apart in order: no response, an error status, an unreadable body, a body of
// the wrong shape, and an empty list of choices.
Result<std::string> call_llm_for_distill(const std::string& prompt, const AiConfig& config,
                                         std::chrono::milliseconds limit) {
  // With "stream" false the reply is one JSON document that can be parsed whole. An answer cut off
  // at 500 tokens is incomplete JSON and fails later, in distill_conversation.
  Json body{{"max_tokens", 500},
            {"messages", Json::array({Json{{"content", prompt}, {"role", "user"}}})},
            {"model", config.model},
            {"stream", false},
            {"temperature", 0.3}};
  HttpRequest request = chat_completions_request(config, dump_compact(body));
  request.timeout = limit;
  auto response = HttpClient().send(request);
  if (!response) return fail("Distill request failed: " + response.error());
  if (!response->success()) {
    // The status is tested before body_error, so an error status is reported even when its body
    // could not be read; the text after it is then empty.
    std::string text = response->body_error ? std::string() : response->body;
    return fail("Distill API error (" + status_with_reason(response->status) + "): " + text);
  }
  if (response->body_error) return fail("Failed to parse distill response: " + *response->body_error);
  auto completion = parse_record<CompletionResponse>(response->body);
  if (!completion) return fail("Failed to parse distill response: " + completion.error());
  if (completion->choices.empty()) return fail("No content in distill response");
  return completion->choices.front().message.content;
}

Result<Memory> distill_conversation(const std::vector<ChatMessage>& conversation, const AiConfig& config,
                                    const std::optional<std::string>& workspace, std::chrono::milliseconds limit) {
  std::string text = format_conversation(conversation);
  // Blank only when no message produced a line, for example when the conversation holds system
  // messages alone. Stopping here saves a request.
  if (is_blank(text)) return fail("Empty conversation, nothing to distill");
  auto answer = call_llm_for_distill(kInstruction + text, config, limit);
  if (!answer) return std::move(answer).take_error();
  std::string cleaned = strip_fences(*answer);
  auto result = parse_record<DistillResult>(cleaned);
  // The cleaned answer is quoted so that the log shows what the model wrote instead of the
  // expected object.
  if (!result) return fail("Failed to parse distill JSON: " + result.error() + ". Response: " + cleaned);
  auto type = memory_type_from_str(result->memory_type);
  if (!type) return std::move(type).take_error();

  // The clock is read once, so both timestamps of a new memory are equal.
  int64_t seconds = unix_seconds(now());
  Memory memory;
  memory.id = random_uuid_v4();
  memory.content = result->content;
  memory.memory_type = *type;
  // The model may ignore the range it was given: 1.5 becomes 1.0 and -0.2 becomes 0.0.
  memory.importance = std::clamp(result->importance.value, 0.0f, 1.0f);
  memory.metadata = MemoryMetadata{result->tags, "auto_distill", workspace};
  memory.created_at = seconds;
  memory.accessed_at = seconds;
  return memory;
}

void run_distillation(MemoryStore& store, const std::vector<ChatMessage>& conversation, const AiConfig& config,
                      const std::optional<std::string>& workspace, const EngineLog& log,
                      std::chrono::milliseconds limit) {
  log("ai:distill", fmt::format("starting auto-distill ({} messages)", conversation.size()));
  auto memory = distill_conversation(conversation, config, workspace, limit);
  if (!memory) return report_failure("distillation failed", memory.error(), config);
  // The store receives a copy, because the content is still needed for the preview below.
  auto id = store.save(*memory);
  if (!id) return report_failure("failed to save memory", id.error(), config);
  std::string preview(first_chars(memory->content, kLoggedContentChars));
  // The preview is text derived from the chat, which may itself contain the key, so the whole
  // message is redacted.
  log("ai:distill", redact(fmt::format("saved memory {}: {}...", *id, preview), config.api_key));
}

void maybe_spawn_distill(const AppHandle& app, std::vector<ChatMessage> conversation, AiConfig config,
                         std::optional<std::string> workspace, EngineLog log, std::chrono::milliseconds limit) {
  // 49 messages return here; 50 go on.
  if (conversation.size() < kDistillThreshold) return;
  std::shared_ptr<MemoryStore> store = app.state<MemoryStoreState>().store;
  // The task can outlive this call, so it owns its data: the arguments are moved into it, and the
  // shared pointer keeps the store alive until it ends.
  app.tasks().spawn([store, conversation = std::move(conversation), config = std::move(config),
                     workspace = std::move(workspace), log = std::move(log), limit] {
    run_distillation(*store, conversation, config, workspace, log, limit);
  });
}

}  // namespace quirel
