// Lenient reading of a tool call's JSON arguments: a value of the wrong type
// reads as the tool's default and never fails the call by itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/json.h"

namespace quirel {

// The value of `key` when it is a JSON string.
std::optional<std::string> text_argument(const Json& arguments, std::string_view key);
std::string text_argument_or(const Json& arguments, std::string_view key, std::string_view fallback);

// The value of `key` when it is a JSON integer of 0 or more written without
// fraction or exponent (3.0, 1e1, -1, "3" and null are not).
std::optional<uint64_t> count_argument(const Json& arguments, std::string_view key);

// A path or command line reaches the system as a C string, which ends at the
// first NUL: one holding a NUL would act on less than it names, so the tools
// refuse it with these texts.
inline constexpr std::string_view kPathHoldsNul = "Path contains a NUL character";
inline constexpr std::string_view kCommandHoldsNul = "Command contains a NUL character";
bool holds_nul(std::string_view text);

}  // namespace quirel
