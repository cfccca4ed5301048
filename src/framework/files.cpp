#include "framework/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "framework/ids.h"

namespace quirel {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string> read_whole_file(const std::filesystem::path& path, bool follow_final_link) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_final_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return fail(os_error_text(errno));
  std::string contents;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) contents.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      return fail(os_error_text(saved));
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return contents;
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         std::optional<std::filesystem::perms> new_file_mode) {
  mode_t mode = 0666;
  bool keep_mode = false;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
    keep_mode = true;
  } else if (new_file_mode) {
    mode = static_cast<mode_t>(*new_file_mode);
    keep_mode = true;
  }

  auto temporary = path;
  temporary += ".tmp-" + random_uuid_v4();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep_mode ? 0600 : mode);
  if (fd < 0) return fail(os_error_text(errno));

  auto abandon = [&](int error_number) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(os_error_text(error_number));
  };
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (keep_mode && ::fchmod(fd, mode) != 0) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(temporary.c_str());
    return fail(os_error_text(saved));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temporary.c_str());
    return fail(os_error_text(saved));
  }
  return ok();
}

}  // namespace quirel
