// Standard base64 (with padding) decoded to bytes; blanks around the text
// are ignored. Nothing when the text is not base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirel {

std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quirel
