/*
 * Words the command channel's answers, choosing whether a string result travels inside the JSON
 * envelope or beside it.
 */
#include "framework/ipc_protocol.h"

#include <fmt/format.h>

#include <cstring>

#include "framework/utf8.h"

namespace quirel {

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

OrderedJson answer_envelope(const Result<OrderedJson>& answer) {
  if (answer) return OrderedJson{{"ok", true}, {"value", answer.value()}};
  return OrderedJson{{"ok", false}, {"error", answer.error()}};
}

namespace {
bool plain_text(const std::string& text) {
  // `memchr` gets the length, so it also finds a NUL in the middle.
  return std::memchr(text.data(), '\0', text.size()) == nullptr && is_valid_utf8(text);
}
}  // namespace

WireAnswer wire_answer(Result<OrderedJson> answer) {
  if (answer && answer->is_string() && plain_text(answer->get_ref<const std::string&>())) {
    // The answer was taken by value, so its string can be moved out, however long.
    return WireAnswer{R"({"ok":true})", std::move(answer->get_ref<std::string&>())};
  }
  return WireAnswer{dump_compact(answer_envelope(answer)), std::nullopt};
}

}  // namespace quirel
