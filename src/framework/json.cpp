#include "framework/json.h"

namespace quirel {

namespace {
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
}

std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, kReplace); }
std::string dump_pretty(const OrderedJson& value) { return value.dump(2, ' ', false, kReplace); }
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_compact(const OrderedJson& value) { return value.dump(-1, ' ', false, kReplace); }

std::string json_error_text(const std::exception& error) {
  std::string text = error.what();
  if (text.rfind("[json.exception.", 0) == 0) {
    auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    return fail(json_error_text(error));
  }
}

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  try {
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const OrderedJson::exception& error) {
    return fail(json_error_text(error));
  }
}

}  // namespace quirel
