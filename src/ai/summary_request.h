// The chat panel's two summaries (the compaction of a long chat and the
// folder note) as one unstreamed chat-completions request, sent by the host
// so that the page itself never opens a network connection.
//
// The body is {model, messages, temperature 0.3, max_tokens} in that key
// order, posted to the configured service (never the enterprise gateway).
// Every failure (no response, a status outside 2xx, a body that is not JSON,
// a missing or empty answer text, the time limit) yields no summary: the
// panel then goes on without one, so there is no error text to show.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/chat_records.h"
#include "ai/config.h"

namespace quirel {

inline constexpr double kSummaryTemperature = 0.3;

// The `content` text of the first choice's message, when it is a non-empty
// text; `limit` bounds the whole exchange (none waits for ever).
std::optional<std::string> request_summary(const AiConfig& config, const std::vector<ChatMessage>& messages,
                                           uint32_t max_tokens,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The answer text of a chat-completions reply body, when it has a non-empty one.
std::optional<std::string> completion_text(const std::string& body);

}  // namespace quirel
