/*
 * Builds the JSON Schema that describes a tool's arguments, with object_schema gathering the
 * pieces made by schema_property.
 */
#include "ai/tools/schema.h"

#include <string>

namespace quirel {

Json schema_property(std::string_view type, std::string_view description) {
  return Json{{"type", std::string(type)}, {"description", std::string(description)}};
}

Json object_schema(std::initializer_list<std::pair<std::string_view, Json>> properties,
                   std::initializer_list<std::string_view> required) {
  Json schema{{"type", "object"}, {"properties", Json::object()}};
  for (const auto& [name, property] : properties) schema["properties"][std::string(name)] = property;
  // The first push_back creates the array, so without required names the key never appears.
  for (std::string_view name : required) schema["required"].push_back(std::string(name));
  return schema;
}

}  // namespace quirel
