// Percent-encoding of URL paths.
#pragma once

#include <string>
#include <string_view>

namespace quirel {

// "%20" becomes a blank; a "%" not followed by two hex digits stays as is.
std::string percent_decode(std::string_view encoded);

}  // namespace quirel
