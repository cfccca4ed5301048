#include "framework/ipc_protocol.h"

#include <fmt/format.h>

namespace quirel {

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

OrderedJson answer_envelope(const Result<OrderedJson>& answer) {
  if (answer) return OrderedJson{{"ok", true}, {"value", answer.value()}};
  return OrderedJson{{"ok", false}, {"error", answer.error()}};
}

}  // namespace quirel
