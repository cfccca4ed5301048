#include "framework/gtk/script_values.h"

#include <string>

namespace quirel {

namespace {

// Members of the message ({cmd, args}) and of its arguments are read one by one.
constexpr int kMessageLevels = 2;

// Whether `value` is read member by member: an object that JSON would write
// out as its own enumerable members.
bool plain_object(JSCValue* value) {
  return jsc_value_is_object(value) && !jsc_value_is_array(value) && !jsc_value_is_function(value) &&
         !jsc_value_object_has_property(value, "toJSON");
}

// The JSON of `value`, or nothing where JSON leaves the member out
// (undefined, a function).
Result<std::optional<Json>> member_json(JSCValue* value, int levels) {
  if (jsc_value_is_string(value)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::optional<Json> text = Json(std::string(data ? data : "", size));
    g_bytes_unref(bytes);
    return text;
  }
  if (levels > 0 && plain_object(value)) {
    Json object = Json::object();
    gchar** names = jsc_value_object_enumerate_properties(value);
    for (gchar** name = names; name && *name; ++name) {
      JSCValue* member = jsc_value_object_get_property(value, *name);
      auto converted = member_json(member, levels - 1);
      g_object_unref(member);
      if (!converted) {
        g_strfreev(names);
        return fail(converted.error());
      }
      if (*converted) object[*name] = std::move(**converted);
    }
    g_strfreev(names);
    return std::optional<Json>(std::move(object));
  }
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::optional<Json>();
  auto parsed = parse_json(text);
  g_free(text);
  if (!parsed) return fail(parsed.error());
  return std::optional<Json>(std::move(parsed.value()));
}

}  // namespace

Result<Json> message_json(JSCValue* message) {
  auto converted = member_json(message, kMessageLevels);
  if (!converted) return fail(converted.error());
  return std::move(converted.value()).value_or(Json());
}

}  // namespace quirel
