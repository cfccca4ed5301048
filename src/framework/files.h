// Whole-file reading and the one atomic write of the host.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace quirel {

// Reads the whole file as bytes. The error is the operating system's text.
// With `follow_final_link` false a link at the final component is refused
// (ELOOP), so a path vetted by its resolved form cannot be swapped for one.
Result<std::string> read_whole_file(const std::filesystem::path& path, bool follow_final_link = true);

// The first `max_bytes` bytes at most, counted as they are read: the size a
// file reports can be wrong (0 for kernel files that never end).
Result<std::string> read_file_head(const std::filesystem::path& path, size_t max_bytes);

// The system calls of `write_file_atomic` that tests make fail.
struct FileWriteCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open = [](const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
  };
  std::function<int(int fd, uid_t owner, gid_t group)> change_owner = ::fchown;
};

// Writes a temporary file beside `path`, flushes it to disk and renames it
// over the old one, so a crash or a full disk never leaves a half-written
// file. An existing file keeps its mode, owner and group; a new one gets
// `new_file_mode` (or the default mode under the process's mask). Where a
// rename would change the file for others, the file is written in place and
// flushed instead: it has other hard links, its folder takes no new files,
// or its owner and group cannot be given to a new file. Temporaries that
// interrupted writes left in the folder go first. The error is the
// operating system's text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         std::optional<std::filesystem::perms> new_file_mode = std::nullopt,
                         const FileWriteCalls& calls = {});

// Removes what interrupted writes of `write_file_atomic` left in `folder`:
// regular files named like its temporaries ("NAME.tmp-" and a random UUID)
// last changed over a minute ago, so that a write still under way is never
// touched. Nothing else is removed; failures are ignored.
void remove_abandoned_temporaries(const std::filesystem::path& folder);

// The operating system's description of an errno value.
std::string os_error_text(int error_number);

}  // namespace quirel
