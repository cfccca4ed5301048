// The settings dialog's check of a chat-completions service: one tiny
// request to the configured address. It waits at most `limit` (30 s by
// default), so a silent service cannot keep the dialog waiting.
#pragma once

#include <chrono>
#include <string>

#include "ai/config.h"
#include "framework/result.h"

namespace quirel {

inline constexpr std::chrono::milliseconds kConnectionTestLimit{30000};

// "Connection successful ({model})" for any 2xx status; errors
// "Connection failed: {}" (no response) and "Request failed ({status}
// {reason}): {body}". The key never appears in either.
Result<std::string> ai_test_connection(const AiConfig& config,
                                       std::chrono::milliseconds limit = kConnectionTestLimit);

}  // namespace quirel
