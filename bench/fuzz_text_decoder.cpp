// libFuzzer target: the text decoder on any file bytes. Its answer is
// always valid UTF-8, and valid UTF-8 without a byte-order mark comes back
// unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/utf8.h"
#include "workspace/decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text = quirel::decode_text(bytes);
  if (!quirel::is_valid_utf8(text)) std::abort();
  if (quirel::is_valid_utf8(bytes) && !bytes.starts_with("\xEF\xBB\xBF") && text != bytes) std::abort();
  return 0;
}
