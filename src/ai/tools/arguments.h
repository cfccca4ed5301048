// Lenient reading of a tool call's JSON arguments: a value of the wrong type
// reads as the tool's default and never fails the call by itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/json.h"
#include "workspace/path_guard.h"

namespace quirel {

// The value of `key` when it is a JSON string.
std::optional<std::string> text_argument(const Json& arguments, std::string_view key);
std::string text_argument_or(const Json& arguments, std::string_view key, std::string_view fallback);

// The value of `key` when it is a JSON integer of 0 or more written without
// fraction or exponent (3.0, 1e1, -1, "3" and null are not).
std::optional<uint64_t> count_argument(const Json& arguments, std::string_view key);

// A command line, like a path (kPathHoldsNul), reaches the system as a C
// string that ends at the first NUL, so one holding a NUL is refused.
inline constexpr std::string_view kCommandHoldsNul = "Command contains a NUL character";
bool holds_nul(std::string_view text);

}  // namespace quirel
