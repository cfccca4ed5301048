// The transcript of one terminal session: a five-line text header, then the
// raw bytes the shell sent to the terminal, escape sequences included, and,
// for a session the user ended, the closing line. Appends go through an
// 8 KiB buffer; the file reaches the disk at flush_sync, close and the end of
// the writer's life. A transcript never grows past 10 MiB, header included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/clock.h"
#include "framework/result.h"

namespace quirel {

inline constexpr uint64_t TRANSCRIPT_SIZE_LIMIT = 10 * 1024 * 1024;
inline constexpr size_t TRANSCRIPT_BUFFER_SIZE = 8192;

// Line feeds become blanks, carriage returns are dropped.
std::string sanitize_header(std::string_view value);

// "{%Y%m%d-%H%M%S UTC}-{first 8 characters of the id}.log"
std::string transcript_file_name(SystemTime started, std::string_view session_id);

class SessionLogger {
 public:
  // Creates (or empties) the file in `folder`, made with its parents when
  // missing, and writes the header out. Errors: "Failed to create log file:
  // {}", or the system's text of a failed header write.
  static Result<std::unique_ptr<SessionLogger>> create(const std::filesystem::path& folder,
                                                       std::string_view session_id,
                                                       const std::optional<std::string>& provider_label,
                                                       std::string_view cwd);
  // End of life: the buffer is written out and the file synced; failures
  // are ignored.
  ~SessionLogger();
  SessionLogger(const SessionLogger&) = delete;
  SessionLogger& operator=(const SessionLogger&) = delete;

  // A chunk that would take the file past the limit is refused whole with
  // "Log file size limit exceeded"; a later one that fits is taken.
  Status write(std::string_view bytes);
  Status flush_sync();

  // Appends "\n# closed: {time}\n" (outside the limit), syncs and makes the
  // file read-only for its owner.
  static Status close(std::unique_ptr<SessionLogger> logger);
  // Writes out what is buffered, releases the writer and deletes the file.
  static Status discard(std::unique_ptr<SessionLogger> logger);

  const std::filesystem::path& path() const { return path_; }
  uint64_t bytes_written() const { return bytes_written_; }

 private:
  SessionLogger(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  Status append(std::string_view bytes);
  Status write_out();

  int fd_;
  std::filesystem::path path_;
  uint64_t bytes_written_ = 0;
  std::string buffer_;
};

}  // namespace quirel
