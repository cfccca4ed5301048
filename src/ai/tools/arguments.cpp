/*
 * Reads single values out of a tool call's JSON through one lookup, member, so that a missing key,
 * a wrong type and arguments that are no object all give the same nullopt.
 */
#include "ai/tools/arguments.h"

namespace quirel {
namespace {

// The pointer leads into `arguments` and is good only while that lives unchanged.
const Json* member(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> text_argument(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string text_argument_or(const Json& arguments, std::string_view key, std::string_view fallback) {
  return text_argument(arguments, key).value_or(std::string(fallback));
}

std::optional<uint64_t> count_argument(const Json& arguments, std::string_view key) {
  const Json* value = member(arguments, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
  if (value->is_number_integer() && value->get<int64_t>() >= 0) return static_cast<uint64_t>(value->get<int64_t>());
  return std::nullopt;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace quirel
