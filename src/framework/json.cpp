/*
 * Writes and parses JSON for both the sorted and the ordered type, turning the library's
 * exceptions into plain error texts. Both parsers run the nesting check first, so no value deeper
 * than the limit is built.
 */
#include "framework/json.h"

#include <fmt/format.h>

namespace quirel {

namespace {
// Invalid UTF-8 becomes U+FFFD; the library's default would throw from `dump`.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
}

std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, kReplace); }
std::string dump_pretty(const OrderedJson& value) { return value.dump(2, ' ', false, kReplace); }
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_compact(const OrderedJson& value) { return value.dump(-1, ' ', false, kReplace); }

std::string json_error_text(const std::exception& error) {
  std::string text = error.what();
  // Cuts the library's tag: "[json.exception.parse_error.101] parse error" becomes "parse error".
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

std::optional<std::string> json_nesting_error(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so the quote in `\"` does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonNestingLimit) {
        // Positions count from 1.
        return fmt::format("nesting deeper than {} levels at byte {}", kJsonNestingLimit, i + 1);
      }
    } else if (c == ']' || c == '}') {
      // Stray closers may take the depth below zero; the parser reports them.
      --depth;
    }
  }
  return std::nullopt;
}

Result<Json> parse_json(std::string_view text) {
  if (auto nesting = json_nesting_error(text)) return fail(*nesting);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    return fail(json_error_text(error));
  }
}

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  if (auto nesting = json_nesting_error(text)) return fail(*nesting);
  try {
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const OrderedJson::exception& error) {
    return fail(json_error_text(error));
  }
}

}  // namespace quirel
