// The tool round of a chat turn: the calls a round asked for run one after
// another through the tool registry, each announced ("tool_call") and
// reported ("tool_result") to the interface, and each result goes back to
// the model as a "tool" message. No tool failure ends the turn: failures
// and unknown tools become result texts. An output above 32768 bytes goes
// to the decay cache and the model gets a shortened text with a hint.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "ai/chat/stream_reader.h"
#include "ai/chat/turn_events.h"
#include "ai/chat_records.h"
#include "ai/engine_log.h"
#include "ai/tool_registry/registry.h"

namespace quirel {

inline constexpr std::string_view kPythonHint =
    "\n\nPython execution failed twice consecutively. Please review the approach or ask the user for guidance.";
inline constexpr std::string_view kProgressReminder =
    "[Progress reminder] You've been working silently for several rounds. Please briefly update the user on "
    "your progress and what you're doing next.";

// Kept across the rounds of one turn.
struct ToolRoundCounters {
  uint32_t python_failures = 0;  // failing run_python results in a row
  uint32_t silent_rounds = 0;    // tool rounds in a row without answer text
};

struct ToolRoundContext {
  const TurnEvents& events;
  const std::atomic<bool>& cancel;
  const ToolRegistry& tools;
  // Handed to every call: workspace, application, settings, memory store.
  ToolContext call_context;
  std::filesystem::path quirel_dir;  // holds the decay cache
  const EngineLog& log;
};

enum class ToolRoundEnd { Completed, Cancelled };

// Appends the assistant message with the calls, then a tool message per
// call that ran (a call the stream reader refused is answered with its
// refusal and sent back with empty arguments), a notice when the answer
// asked for more calls than were kept, and the progress reminder after the
// third silent round.
// Cancelled before a call: "done" with the empty text has been sent and the
// remaining calls get no message.
ToolRoundEnd run_tool_round(const ToolRoundContext& context, RoundAnswer answer, std::vector<ChatMessage>& working,
                            ToolRoundCounters& counters);

}  // namespace quirel
