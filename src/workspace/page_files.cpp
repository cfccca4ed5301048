#include "workspace/page_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/files.h"
#include "workspace/path_guard.h"

namespace quirel {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [end_of_folder, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end_of_folder == folder.end() && rest != path.end();
}

// An SVG file: after any byte-order mark, white space, XML declaration,
// comments or document type, the root element is "svg".
bool is_svg(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  while (true) {
    auto start = head.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    head.remove_prefix(start);
    if (head.starts_with("<svg")) return head.size() > 4 && std::string_view(" \t\r\n>/").find(head[4]) != std::string_view::npos;
    std::string_view close = head.starts_with("<!--") ? "-->" : (head.starts_with("<?") || head.starts_with("<!")) ? ">" : "";
    if (close.empty()) return false;
    auto end = head.find(close);
    if (end == std::string_view::npos) return false;
    head.remove_prefix(end + close.size());
  }
}

}  // namespace

Status PageScope::show(const std::filesystem::path& folder) {
  auto resolved = canonical_path(folder);
  std::error_code error;
  if (!resolved || !std::filesystem::is_directory(*resolved, error)) return fail("Not a valid directory");
  std::lock_guard lock(mutex_);
  folder_ = std::move(resolved);
  return ok();
}

bool PageScope::holds(const std::filesystem::path& resolved) const {
  std::lock_guard lock(mutex_);
  return folder_ && inside(resolved, *folder_);
}

bool is_page_file_type(std::string_view head) {
  static constexpr std::string_view kSignatures[] = {
      "\x89PNG\r\n\x1a\n", "\xFF\xD8\xFF", "GIF87a", "GIF89a", std::string_view("\0\0\1\0", 4),
      std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
      // Word and workbook files: a ZIP archive, or the older compound file.
      std::string_view("PK\3\4", 4), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"};
  for (auto signature : kSignatures) {
    if (head.starts_with(signature)) return true;
  }
  // A bitmap: "BM", then the size of one of the known info headers at byte 14.
  if (head.size() >= 18 && head.starts_with("BM") && head[15] == 0 && head[16] == 0 && head[17] == 0 &&
      std::string_view("\x0C\x28\x34\x38\x40\x6C\x7C").find(head[14]) != std::string_view::npos) {
    return true;
  }
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return true;
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
    static constexpr std::string_view kBrands[] = {"avif", "avis", "heic", "heix", "mif1", "msf1"};
    if (std::find(std::begin(kBrands), std::end(kBrands), head.substr(8, 4)) != std::end(kBrands)) return true;
  }
  return is_svg(head);
}

Result<int> open_page_file(const std::filesystem::path& path, const PageScope& scope) {
  auto resolved = canonical_path(path);
  if (!resolved) return fail("Not a regular file");
  if (is_protected_path(*resolved) || in_system_folder(*resolved) || !scope.holds(*resolved)) {
    return fail("Permission denied");
  }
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
  std::string head(4096, '\0');
  ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  if (!is_page_file_type(head)) return refuse("Permission denied");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace quirel
