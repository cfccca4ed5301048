// Opening and reading the workspace's files for the tools that change,
// compare or measure them. Every path here came from the model, so a file is
// opened without waiting (a named pipe or a device never holds the call),
// must be a regular file, and is read only up to a bound.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "framework/result.h"

namespace quirel {

// An open regular file, closed with the object. Opened non-blocking, a link
// at the final component refused. Errors: the operating system's text,
// "Not a valid file" for anything but a regular file.
class RegularFile {
 public:
  static Result<RegularFile> open(const std::filesystem::path& path);
  RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), info_(other.info_) { other.fd_ = -1; }
  RegularFile& operator=(RegularFile&&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  uint64_t size() const { return static_cast<uint64_t>(info_.st_size); }

 private:
  RegularFile(int fd, const struct stat& info) : fd_(fd), info_(info) {}
  int fd_;
  struct stat info_;
};

// The whole file as UTF-8 text, at most the readers' 10 MiB. Errors: those
// of RegularFile::open, "File too large (over 10MB)", "stream did not
// contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace quirel
