#include "shell/data_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "framework/utf8.h"

namespace quirel {

std::filesystem::path app_data_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !is_valid_utf8(home)) return ".";
  return std::filesystem::path(home) / "Library/Application Support";
}

std::filesystem::path quirel_dir() {
  auto folder = app_data_dir() / "quirel";
  std::error_code ignored;
  if (!std::filesystem::is_directory(folder, ignored)) {
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
  }
  return folder;
}

}  // namespace quirel
