// One turn of the assistant: the skill is chosen from the last message, its
// instructions, the recalled memories and a hint about the full-text index
// are added to the system message, and rounds of one streamed
// chat-completions request each run until an answer asks for no tool, the
// skill's round limit is reached, the user cancels or something fails.
// Everything the user sees goes out as events; a finished turn (not a
// cancelled or failed one) leaves a transcript and, from 50 messages on, a
// memory distillation, both in the background.
//
// The request body, its headers and the key are never logged; failure
// texts have the key masked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai/chat_records.h"
#include "ai/config.h"
#include "ai/engine_log.h"
#include "ai/service_request.h"
#include "framework/app_handle.h"
#include "framework/result.h"

namespace quirel {

inline constexpr std::string_view kIndexHint =
    "\n\n[Full-Text Search]\nA full-text search index is available for this project. Use the search_knowledge "
    "tool to find relevant content across all indexed files when the user asks about project content, code, or "
    "documentation.";

struct ChatTurnRequest {
  std::string session_id;
  std::vector<ChatMessage> messages;  // a system message first, then the conversation
  AiConfig config;
  bool deep_mode = false;  // only logged
  std::optional<std::string> cwd;
  std::optional<std::string> current_skill_id;  // none: "default"
  // Set while an enterprise session exists: the organisation's gateway
  // replaces the configured address and key; everything else still comes
  // from `config`.
  std::optional<ChatEndpoint> gateway;
};

// Needs the state objects AiSkillRegistryState, AiToolRegistryState,
// AiCancelRegistry, MemoryStoreState and Bm25State. `quirel_dir` holds the
// transcripts and the decay cache.
//
// Ok when the turn answered, was cancelled or stopped at its round limit.
// Errors: "Request failed: {}", "API error ({status} {reason}): {body}",
// the transport's text of a stream that broke off (sent as "Stream read
// error: {}"), "Skill not found: {}".
Status run_chat_turn(const AppHandle& app, ChatTurnRequest request, const std::filesystem::path& quirel_dir,
                     const EngineLog& log);

}  // namespace quirel
