#include "workspace/file_ops.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "framework/files.h"
#include "workspace/path_guard.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

bool entry_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Closes and removes a file this module has just created and failed to fill.
Error abandon(int fd, const std::filesystem::path& path, int error_number, std::string_view prefix) {
  ::close(fd);
  ::unlink(path.c_str());
  return fail(std::string(prefix) + os_error_text(error_number));
}

// Closes a file this module has just created and filled; if that fails the
// file is removed.
Status close_created(int fd, const std::filesystem::path& path, std::string_view prefix) {
  if (::close(fd) == 0) return ok();
  int failed = errno;
  ::unlink(path.c_str());
  return fail(std::string(prefix) + os_error_text(failed));
}

// 0, or the errno of the failed read or write.
int copy_contents(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int failed = write_all(to, std::string_view(buffer, static_cast<size_t>(n)))) return failed;
  }
}

// The entry a path names for moving, deleting and copying: a symbolic link
// at the final component itself, never its target; anything else in its
// canonical form.
std::optional<std::filesystem::path> named_entry(std::string_view path) {
  struct stat info {};
  if (::lstat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  if (!S_ISLNK(info.st_mode)) return canonical_path(std::string(path));
  auto parent = lexical_parent(path);
  auto name = lexical_file_name(path);
  auto canonical_parent = parent ? canonical_path(parent->empty() ? "." : *parent) : std::nullopt;
  if (!canonical_parent || !name) return std::nullopt;
  return *canonical_parent / *name;
}

bool is_link(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Moving or deleting the entry would move or delete a protected place.
bool guards_entry(const std::filesystem::path& entry) {
  return is_protected_path(entry) || (!is_link(entry) && holds_protected_place(entry));
}

// A copy of a link is a new link with the same target text, under the first
// free name; symlink() never replaces an entry.
template <class NextName>
Result<std::string> copy_link(const std::filesystem::path& link, std::filesystem::path candidate, NextName next_name) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(link, error);
  if (error) return fail("Copy failed: " + os_error_text(error.value()));
  for (int32_t counter = 1;; ++counter) {
    if (::symlink(target.c_str(), candidate.c_str()) == 0) return path_text(candidate.filename());
    if (errno != EEXIST || counter == std::numeric_limits<int32_t>::max()) {
      return fail("Copy failed: " + os_error_text(errno));
    }
    candidate = next_name(counter);
  }
}

}  // namespace

Status create_file(std::string_view path, std::string_view content) {
  auto target = validate_parent(path);
  if (!target) return std::move(target).take_error();
  if (entry_exists(*target)) return fail("File already exists");
  // Exclusive creation: an entry that appeared meanwhile, or a link at the
  // target, is never written through.
  int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return fail("File already exists");
    return fail("Failed to create file: " + os_error_text(errno));
  }
  constexpr std::string_view kPrefix = "Failed to create file: ";
  if (int failed = write_all(fd, content)) return abandon(fd, *target, failed, kPrefix);
  return close_created(fd, *target, kPrefix);
}

Status create_directory(std::string_view path) {
  auto target = validate_parent(path);
  if (!target) return std::move(target).take_error();
  if (entry_exists(*target)) return fail("Directory already exists");
  if (::mkdir(target->c_str(), 0777) != 0) {
    if (errno == EEXIST) return fail("Directory already exists");
    return fail("Failed to create directory: " + os_error_text(errno));
  }
  return ok();
}

Status rename_entry(std::string_view old_path, std::string_view new_path) {
  auto source = named_entry(old_path);
  if (!source) return fail("Source path does not exist");
  auto target = validate_parent(new_path);
  if (!target) return std::move(target).take_error();
  if (guards_entry(*source)) return fail("Permission denied");
  if (entry_exists(*target)) return fail("Target path already exists");
  // The kernel refuses an occupied target itself, so an entry that appears
  // after the test above (or a dangling link there) is never replaced.
  int renamed = ::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && errno == EINVAL) renamed = ::rename(source->c_str(), target->c_str());  // no flag support
  if (renamed != 0) {
    if (errno == EEXIST) return fail("Target path already exists");
    return fail("Rename failed: " + os_error_text(errno));
  }
  return ok();
}

Status delete_to_trash(std::string_view path) {
  auto resolved = named_entry(path);
  if (!resolved) return fail("Path does not exist");
  if (guards_entry(*resolved)) return fail("Permission denied");
  GFile* file = g_file_new_for_path(resolved->c_str());
  GError* error = nullptr;
  gboolean trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (!trashed) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("Delete failed: " + message);
  }
  return ok();
}

Result<std::string> copy_file_to_dir(std::string_view source, std::string_view destination_dir) {
  auto from = canonical_path(std::string(source));
  if (!from) return fail("Source file does not exist");
  struct stat source_info {};
  if (::stat(from->c_str(), &source_info) != 0 || !S_ISREG(source_info.st_mode)) return fail("Source is not a file");
  auto folder = canonical_path(std::string(destination_dir));
  if (!folder) return fail("Destination directory does not exist");
  struct stat folder_info {};
  if (::stat(folder->c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) {
    return fail("Destination is not a directory");
  }
  if (is_protected_path(*from) || is_protected_path(*folder)) return fail("Permission denied");
  auto entry = named_entry(source);
  auto name = entry ? lexical_file_name(entry->native()) : std::nullopt;
  if (!name) return fail("Invalid source filename");
  std::string name_text = utf8_lossy(*name);
  FileNameParts parts = split_file_name(name_text);
  std::string extension_part = parts.extension ? "." + std::string(*parts.extension) : "";
  auto next_name = [&](int32_t counter) { return *folder / fmt::format("{}-{}{}", parts.stem, counter, extension_part); };
  if (is_link(*entry)) return copy_link(*entry, *folder / *name, next_name);

  constexpr std::string_view kPrefix = "Copy failed: ";
  int in = ::open(from->c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(std::string(kPrefix) + os_error_text(errno));
  mode_t mode = source_info.st_mode & 0777;
  std::filesystem::path candidate = *folder / *name;
  int out = -1;
  // Exclusive creation: a name taken between the test and the creation, or
  // a link lying there, moves on to the next free name.
  for (int32_t counter = 1;; ++counter) {
    if (!entry_exists(candidate)) {
      out = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (out >= 0) break;
      if (errno != EEXIST) {
        int failed = errno;
        ::close(in);
        return fail(std::string(kPrefix) + os_error_text(failed));
      }
    }
    if (counter == std::numeric_limits<int32_t>::max()) {
      ::close(in);
      return fail(std::string(kPrefix) + os_error_text(EEXIST));
    }
    candidate = next_name(counter);
  }
  int failed = copy_contents(in, out);
  ::close(in);
  if (failed == 0 && ::fchmod(out, mode) != 0) failed = errno;
  if (failed != 0) return abandon(out, candidate, failed, kPrefix);
  auto closed = close_created(out, candidate, kPrefix);
  if (!closed) return std::move(closed).take_error();
  return path_text(candidate.filename());
}

}  // namespace quirel
