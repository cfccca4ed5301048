// What the command channel says on its own account, the same with or
// without a window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/json.h"
#include "framework/result.h"

namespace quirel {

// The rejection of a call whose name no handler recognised.
std::string command_not_found(std::string_view name);

// The page's promise resolves with {ok: true, value} or {ok: false, error},
// so a rejection reaches callers as plain text rather than an Error object.
OrderedJson answer_envelope(const Result<OrderedJson>& answer);

// An envelope as it travels to the page: a string value (a whole document,
// often) goes beside the envelope's JSON text as plain text, sparing its
// escaping and parsing; the envelope then says {"ok":true} alone. A string
// that is not plain UTF-8 text (an invalid sequence, a NUL) goes inside the
// JSON, which mends or escapes it.
struct WireAnswer {
  std::string envelope;
  std::optional<std::string> text;
};
WireAnswer wire_answer(Result<OrderedJson> answer);

}  // namespace quirel
