// The one JSON vocabulary of the host: free values keep their keys sorted,
// records whose fields have an order use OrderedJson. Dumping never throws on
// invalid UTF-8: bad bytes become U+FFFD.
#pragma once

#include <nlohmann/json.hpp>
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

// Strict reading: the whole text must be one JSON value.
Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_ordered_json(std::string_view text);

// The message of a JSON library exception without its bracketed prefix.
std::string json_error_text(const std::exception& error);

}  // namespace quirel
