/*
 * Reads files through one chunk loop and replaces them through a temporary file and a rename. Both
 * readers share a bounded helper that stops the loop at its byte limit. The write clears old
 * temporaries, picks the mode to keep, then fills, chmods, flushes and renames the new file; it
 * turns to writing in place when a replacement would lose links or ownership or cannot be created.
 * Errors travel as text made from errno, which has to be taken before any cleanup call changes it.
 */
#include "framework/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "framework/ids.h"

namespace quirel {

// Joins the system's description and the number: 2 gives "No such file or directory (os error 2)".
std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

Result<std::string> read_up_to(const std::filesystem::path& path, bool follow_final_link, size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_final_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return fail(os_error_text(errno));
  std::string contents;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // The reported size only saves reallocations; the loop below decides how much is read.
    contents.reserve(std::min(static_cast<size_t>(info.st_size), max_bytes));
  }
  auto read = read_chunks(fd, [&](std::string_view chunk) {
    // Cuts the chunk that crosses the limit: with max_bytes 100000 and full chunks, the first adds
    // 65536 bytes and the second 34464, and the answer false then ends the reading.
    contents.append(chunk.substr(0, max_bytes - contents.size()));
    return contents.size() < max_bytes;
  });
  ::close(fd);
  if (!read) return std::move(read).take_error();
  return contents;
}

}  // namespace

Status read_chunks(int fd, const std::function<bool(std::string_view chunk)>& take) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // The end of the file is tested first, so `take` is not called with an empty chunk. The view
    // points into the local buffer and holds only during the call.
    if (n == 0 || !take(std::string_view(buffer, static_cast<size_t>(n)))) return ok();
  }
}

Result<std::string> read_whole_file(const std::filesystem::path& path, bool follow_final_link) {
  return read_up_to(path, follow_final_link, SIZE_MAX);
}

Result<std::string> read_file_head(const std::filesystem::path& path, size_t max_bytes) {
  return read_up_to(path, true, max_bytes);
}

namespace {

Status write_all(int fd, std::string_view contents) {
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return ok();
}

// Keeps the file's inode, so its other names, owner and group stay; written
// first and cut to size afterwards, then flushed.
Status write_in_place(const std::filesystem::path& path, std::string_view contents, const FileWriteCalls& calls) {
  // Without O_CREAT or O_TRUNC the file has to exist, and its old bytes stay until they are
  // overwritten.
  int fd = calls.open(path.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  auto written = write_all(fd, contents);
  if (written && ::ftruncate(fd, static_cast<off_t>(contents.size())) != 0) written = fail(os_error_text(errno));
  if (written && ::fsync(fd) != 0) written = fail(os_error_text(errno));
  // The descriptor is closed whatever happened before, but a close error counts only when no
  // earlier step failed.
  if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
  return written;
}

constexpr std::string_view kTemporaryMark = ".tmp-";

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); i++) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The suffix is 5 + 36 = 41 characters and the name must be longer, so something has to stand
// before the mark.
bool is_temporary_name(std::string_view name) {
  constexpr size_t kSuffix = kTemporaryMark.size() + 36;
  return name.size() > kSuffix && name.substr(name.size() - kSuffix, kTemporaryMark.size()) == kTemporaryMark &&
         is_uuid(name.substr(name.size() - 36));
}

// Only refusals lead to writing in place; a full disk (ENOSPC) does not, and the old file stays
// untouched.
bool is_denied(int error_number) { return error_number == EACCES || error_number == EPERM || error_number == EROFS; }

}  // namespace

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         std::optional<std::filesystem::perms> new_file_mode, const FileWriteCalls& calls,
                         OtherLinks links) {
  remove_abandoned_temporaries(path.parent_path());
  mode_t mode = 0666;
  bool keep_mode = false;
  struct stat existing {};
  bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists) {
    mode = existing.st_mode & 07777;
    keep_mode = true;
    // A rename would leave the other names with the old text.
    if (existing.st_nlink > 1 && links == OtherLinks::share) return write_in_place(path, contents, calls);
  } else if (new_file_mode) {
    mode = static_cast<mode_t>(*new_file_mode);
    keep_mode = true;
  }

  // True for a file with one link; false for a missing file, and for one with three links under
  // `detach`.
  bool may_write_in_place = exists && (existing.st_nlink == 1 || links == OtherLinks::share);
  auto temporary = path;
  temporary += std::string(kTemporaryMark) + random_uuid_v4();
  // A kept mode is set only at the end; until then 0600 keeps others from reading the unfinished
  // text. Otherwise 0666 goes through the mask: 022 gives 0644.
  int fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep_mode ? 0600 : mode);
  if (fd < 0) {
    // A writable file in a folder that takes no new names.
    if (may_write_in_place && is_denied(errno)) return write_in_place(path, contents, calls);
    return fail(os_error_text(errno));
  }

  // Takes the error number by value, because close and unlink may overwrite errno.
  auto abandon = [&](int error_number) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(os_error_text(error_number));
  };
  bool other_owner = exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid());
  if (other_owner && calls.change_owner(fd, existing.st_uid, existing.st_gid) != 0) {
    // The replacement could not carry the file's owner and group.
    int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return may_write_in_place ? write_in_place(path, contents, calls) : fail(os_error_text(saved));
  }
  if (auto written = write_all(fd, contents); !written) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return written;
  }
  // Comes after the change of owner and the writing, since either may clear set-user-ID and
  // set-group-ID bits.
  if (keep_mode && ::fchmod(fd, mode) != 0) return abandon(errno);
  // Flushed before the rename, so that the name does not come to point at text still missing from
  // the disk.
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

// Tries ".bak", then ".bak.2" and so on while the name is taken; any other error ends the search.
// The old name goes only after the link exists, so the file has a name throughout.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path) {
  for (int number = 1;; ++number) {
    auto aside = path;
    aside += number == 1 ? ".bak" : ".bak." + std::to_string(number);
    // A hard link is never made over an existing name, unlike a rename.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
}

void remove_abandoned_temporaries(const std::filesystem::path& folder) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  // A temporary changed exactly 60 seconds ago still stays; one changed 61 seconds ago goes.
  const time_t abandoned_before = ::time(nullptr) - 60;
  while (const dirent* item = ::readdir(listing)) {
    if (!is_temporary_name(item->d_name)) continue;
    struct stat info {};
    // Looked up in the opened folder without following links, so a symbolic link with such a name
    // is not a regular file and stays.
    if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && info.st_mtime < abandoned_before) ::unlinkat(::dirfd(listing), item->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace quirel
