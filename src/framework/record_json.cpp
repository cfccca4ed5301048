/*
 * Parses JSON text into a value while a callback keeps one set of keys per open object and
 * remembers the first key given twice.
 */
#include "framework/record_json.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quirel {

Result<Json> parse_record_json(std::string_view text) {
  if (auto nesting = json_nesting_error(text)) return fail(*nesting);
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // Only the innermost open object is consulted: {"a":{"a":1}} passes, {"a":1,"a":2} is
        // refused for `a`.
        if (!open_objects.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), watch);
    if (duplicate) return fail("duplicate field `" + *duplicate + "`");
    return value;
  } catch (const Json::exception& error) {
    // A repeat met before the syntax error is reported in place of the parser's text.
    if (duplicate) return fail("duplicate field `" + *duplicate + "`");
    return fail(json_error_text(error));
  }
}

}  // namespace quirel
