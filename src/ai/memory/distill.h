// Distillation: after a chat turn, a conversation of 50 messages or more is
// condensed into one long-term memory by a plain request to the configured
// service, in the background. Progress goes to the debug log, failures only
// to standard error ("[ai:distill] "); the key never appears in either.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ai/chat_records.h"
#include "ai/config.h"
#include "ai/engine_log.h"
#include "ai/memory/store.h"
#include "framework/app_handle.h"
#include "framework/result.h"

namespace quirel {

inline constexpr size_t kDistillThreshold = 50;
inline constexpr std::chrono::milliseconds kDistillLimit{15000};

// "User: …" and "Assistant: …" lines with "  [Tool: name]" per tool call;
// above 50000 bytes cut to 50000 characters and
// "...\n[conversation truncated]".
std::string format_conversation(const std::vector<ChatMessage>& conversation);

// The model's answer text. Errors: "Distill request failed: {}", "Distill
// API error ({status} {reason}): {body}", "Failed to parse distill
// response: {}", "No content in distill response".
Result<std::string> call_llm_for_distill(const std::string& prompt, const AiConfig& config,
                                         std::chrono::milliseconds limit);

// The memory to save, with importance clamped to 0..1 and source
// "auto_distill". `limit` bounds the whole exchange with the service.
Result<Memory> distill_conversation(const std::vector<ChatMessage>& conversation, const AiConfig& config,
                                    const std::optional<std::string>& workspace,
                                    std::chrono::milliseconds limit = kDistillLimit);

// One whole distillation: logs, distils, saves; reports failures on
// standard error.
void run_distillation(MemoryStore& store, const std::vector<ChatMessage>& conversation, const AiConfig& config,
                      const std::optional<std::string>& workspace, const EngineLog& log,
                      std::chrono::milliseconds limit = kDistillLimit);

// Returns at once. From 50 messages on, runs a distillation as a task of
// `app` against the store of MemoryStoreState.
void maybe_spawn_distill(const AppHandle& app, std::vector<ChatMessage> conversation, AiConfig config,
                         std::optional<std::string> workspace, EngineLog log,
                         std::chrono::milliseconds limit = kDistillLimit);

}  // namespace quirel
