/*
 * Wraps libsodium's base64 calls so that buffer sizes, the closing NUL and half-read input are
 * dealt with here.
 */
#include "framework/base64.h"

#include <sodium.h>

#include "framework/text.h"

namespace quirel {

std::string encode_base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<std::string> decode_base64(std::string_view text) {
  text = trim(text, " \t\r\n");
  // Four characters give at most three bytes, so the text's own length is room enough.
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can succeed although it stopped early, so the end is compared
  // too: QUJD gives ABC, QUJD* gives nothing.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace quirel
