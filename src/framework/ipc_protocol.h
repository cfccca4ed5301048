// What the command channel says on its own account, the same with or
// without a window.
#pragma once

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

}  // namespace quirel
