// Building the JSON Schema objects of the tools' arguments.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "framework/json.h"

namespace quirel {

// {"type": type, "description": description}
Json schema_property(std::string_view type, std::string_view description);

// {"type": "object", "properties": {name: property...}, "required": [...]};
// no "required" key when none is.
Json object_schema(std::initializer_list<std::pair<std::string_view, Json>> properties,
                   std::initializer_list<std::string_view> required);

}  // namespace quirel
