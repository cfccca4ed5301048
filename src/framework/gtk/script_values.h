// Messages of the page's script engine as the host's JSON. Strings are read
// directly: writing a document out as JSON text and parsing it again, on the
// main thread, cost several times the document's own reading.
#pragma once

#include <jsc/jsc.h>

#include "framework/json.h"
#include "framework/result.h"

namespace quirel {

// A message as JSON, equal to reading its JSON text: the strings of the
// message and of its members' members are read directly, every other value
// through its JSON text with parse_json's checks.
Result<Json> message_json(JSCValue* message);

}  // namespace quirel
