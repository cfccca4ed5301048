#include "framework/app_data_dir.h"

#include <cstdlib>

#include "framework/utf8.h"

namespace quirel {

std::filesystem::path app_data_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !is_valid_utf8(home)) return ".";
  return std::filesystem::path(home) / "Library/Application Support";
}

}  // namespace quirel
