#include "shell/data_dir.h"

#include <sys/stat.h>

#include <system_error>

namespace quirel {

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
