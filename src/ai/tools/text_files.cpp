#include "ai/tools/text_files.h"

#include "framework/files.h"
#include "framework/utf8.h"

namespace quirel {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path, false);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace quirel
