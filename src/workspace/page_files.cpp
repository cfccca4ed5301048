#include "workspace/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/files.h"
#include "workspace/path_guard.h"

namespace quirel {

namespace {

// Reading these can hang, never end or hand out the process's own secrets.
constexpr std::array<std::string_view, 3> kSystemFolders = {"/proc", "/sys", "/dev"};

bool in_system_folder(const std::filesystem::path& resolved) {
  const std::string text = resolved.string();
  for (std::string_view folder : kSystemFolders) {
    if (text == folder || (text.starts_with(folder) && text[folder.size()] == '/')) return true;
  }
  return false;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The protected places of the home folder and the account files, as they
// stand on this machine.
std::vector<std::filesystem::path> protected_places() {
  std::vector<std::filesystem::path> places;
  const char* home = std::getenv("HOME");
  for (std::string_view pattern : PROTECTED_PATH_PATTERNS) {
    if (pattern.starts_with("/etc/")) places.emplace_back(pattern);
    else if (pattern.starts_with("/.") && home && *home) places.emplace_back(std::string(home) + std::string(pattern));
  }
  return places;
}

// Whether `file` is another name of a file in a protected place. Only asked
// of files with more than one name, and bounded: a protected folder holds
// few files.
bool names_a_protected_file(const struct stat& file) {
  constexpr int kMostEntries = 20000;
  int seen = 0;
  for (const auto& place : protected_places()) {
    struct stat info {};
    if (::lstat(place.c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode) && same_file(info, file)) return true;
    if (!S_ISDIR(info.st_mode)) continue;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(place, std::filesystem::directory_options::skip_permission_denied,
                                                          error),
         end;
         !error && it != end && seen < kMostEntries; it.increment(error), ++seen) {
      if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && same_file(info, file)) return true;
    }
  }
  return false;
}

// What an open descriptor really names, whatever happened to the path since.
std::optional<std::filesystem::path> opened_path(int fd) {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return std::nullopt;
  return target;
}

}  // namespace

Result<int> open_page_file(const std::filesystem::path& path) {
  auto resolved = canonical_path(path);
  if (!resolved) return fail("Not a regular file");
  if (is_protected_path(*resolved) || in_system_folder(*resolved)) return fail("Permission denied");
  // Non-blocking, so that a named pipe put in the file's place cannot stall the open.
  int fd = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat info {};
  auto refuse = [fd](std::string why) -> Result<int> {
    ::close(fd);
    return fail(std::move(why));
  };
  if (::fstat(fd, &info) != 0) return refuse(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return refuse("Not a regular file");
  if (opened_path(fd) != *resolved) return refuse("Permission denied");
  if (info.st_nlink > 1 && names_a_protected_file(info)) return refuse("Permission denied");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace quirel
