// Base64 text of bytes (the standard alphabet, padded).
#pragma once

#include <string>
#include <string_view>

namespace quirel {

std::string base64_encode(std::string_view bytes);

}  // namespace quirel
