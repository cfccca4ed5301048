// The one JSON vocabulary of the host: free values keep their keys sorted,
// records whose fields have an order use OrderedJson. Dumping never throws on
// invalid UTF-8: bad bytes become U+FFFD.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace quirel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Two-space indentation, no final newline; object keys in byte order.
std::string dump_pretty(const Json& value);
std::string dump_pretty(const OrderedJson& value);
std::string dump_compact(const Json& value);
std::string dump_compact(const OrderedJson& value);

// Arrays and objects nested deeper than this are refused before parsing:
// copying, dumping or walking such a value would overflow the stack.
inline constexpr int kJsonNestingLimit = 512;

// The refusal of a text nested past kJsonNestingLimit, or nothing.
std::optional<std::string> json_nesting_error(std::string_view text);

// Strict reading: the whole text must be one JSON value, nested no deeper
// than kJsonNestingLimit.
Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_ordered_json(std::string_view text);

// The message of a JSON library exception without its bracketed prefix.
std::string json_error_text(const std::exception& error);

}  // namespace quirel
