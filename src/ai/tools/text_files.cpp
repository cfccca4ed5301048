/*
 * Opens a path once, checks the opened descriptor rather than the path, then reads through that
 * same descriptor under a byte cap and validates the text as a whole. A failing step ends the call
 * with its own message, and no partial text is returned.
 */
#include "ai/tools/text_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/files.h"
#include "framework/utf8.h"
#include "workspace/read_file.h"

namespace quirel {

Result<RegularFile> RegularFile::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // close may overwrite errno, so the fstat error is saved first.
    int saved = errno;
    ::close(fd);
    return fail(os_error_text(saved));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("Not a valid file");
  }
  return RegularFile(fd, info);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  constexpr std::string_view kTooLarge = "File too large (over 10MB)";
  auto file = RegularFile::open(path);
  if (!file) return std::move(file).take_error();
  if (file->size() > kMaxReadBytes) return fail(std::string(kTooLarge));
  std::string bytes;
  bytes.reserve(file->size());
  // Counted as it arrives: the file may grow after the size was read.
  auto read = read_chunks(file->fd(), [&](std::string_view chunk) {
    bytes.append(chunk);
    return bytes.size() <= kMaxReadBytes;
  });
  if (!read) return std::move(read).take_error();
  // A text of exactly kMaxReadBytes still passes; only one byte more is refused, both in the
  // callback and here.
  if (bytes.size() > kMaxReadBytes) return fail(std::string(kTooLarge));
  if (!is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace quirel
