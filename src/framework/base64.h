// Standard base64 (the standard alphabet, padded), both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirel {

std::string encode_base64(std::string_view bytes);

// Blanks around the text are ignored. Nothing when the text is not base64.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quirel
