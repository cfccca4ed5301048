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

// Reads an open descriptor to its end, handing each piece to `take`, until
// `take` answers false. The error is the operating system's text.
Status read_chunks(int fd, const std::function<bool(std::string_view chunk)>& take);

// What replacing a file does to its other hard links: `share` writes in
// place so that every name sees the new content; `detach` gives this name a
// new file and leaves the other names with the old content.
enum class OtherLinks { share, detach };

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
// flushed instead: it has other hard links (unless `links` is `detach`), its
// folder takes no new files, or its owner and group cannot be given to a new
// file; with `detach` a file with other links is never written in place.
// Temporaries that interrupted writes left in the folder go first. The error
// is the operating system's text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         std::optional<std::filesystem::perms> new_file_mode = std::nullopt,
                         const FileWriteCalls& calls = {}, OtherLinks links = OtherLinks::share);

// Moves a file that could not be read out of the way of the write that is
// to replace it, to the first free name of "<name>.bak", "<name>.bak.2",
// "<name>.bak.3", ...: an earlier copy is never replaced. Answers where the
// file now is; the error is the operating system's text.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path);

// Removes what interrupted writes of `write_file_atomic` left in `folder`:
// regular files named like its temporaries ("NAME.tmp-" and a random UUID)
// last changed over a minute ago, so that a write still under way is never
// touched. Nothing else is removed; failures are ignored.
void remove_abandoned_temporaries(const std::filesystem::path& folder);

// The operating system's description of an errno value.
std::string os_error_text(int error_number);

}  // namespace quirel
