// The body of a service's error answer as text: the charset named in its
// Content-Type (UTF-8 when none is named or the name is unknown), a
// byte-order mark taking precedence, undecodable bytes replaced by U+FFFD.
#pragma once

#include <string>

#include "framework/http_client.h"

namespace quirel {

std::string response_text(const HttpResponse& response);

}  // namespace quirel
