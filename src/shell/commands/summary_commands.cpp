/*
 * Sends a conversation to the model for a summary, with the settings, length limit and optional
 * time limit all taken from the call.
 */
#include "shell/commands/summary_commands.h"

#include <chrono>

#include "ai/summary_request.h"

namespace quirel {

void register_summary_commands(CommandTable& table) {
  // {config, messages, maxTokens, timeoutMs?} -> the summary text or null.
  table.async("ai_summarize", [](Args& args, const AppHandle&) -> CommandResult {
    auto config = args.get<AiConfig>("config");
    auto messages = args.get<std::vector<ChatMessage>>("messages");
    auto max_tokens = args.get<uint32_t>("maxTokens");
    auto timeout_ms = args.optional<uint32_t>("timeoutMs");
    if (args.failed()) return args.error();
    // Stays empty without timeoutMs, which leaves the wait to request_summary; 30000 becomes a
    // limit of 30 seconds.
    std::optional<std::chrono::milliseconds> limit;
    if (timeout_ms) limit = std::chrono::milliseconds(*timeout_ms);
    auto summary = request_summary(config, messages, max_tokens, limit);
    // A summary that could not be had is answered as null, not as an error.
    return summary ? OrderedJson(*summary) : OrderedJson(nullptr);
  });
}

}  // namespace quirel
