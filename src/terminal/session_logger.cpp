/*
 * Writes a session's output to its transcript file through a memory buffer. create opens the file
 * and puts the header on it; write checks the size limit and hands over to append, which calls
 * write_out when the buffer is too full, and flush_sync adds an fsync. close and discard take
 * ownership, so the writer ends with them, and the destructor does the last write-out. There is no
 * lock here: threads that share a logger must take turns, as they do through TranscriptSlot.
 */
#include "terminal/session_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

#include "framework/files.h"
#include "framework/utf8.h"

namespace quirel {

namespace {

Error system_error(int error_number) { return fail(os_error_text(error_number)); }

}  // namespace

// Keeps each header value on its own line: "a\r\nb" becomes "a b", so a folder name with a line
// feed cannot add a header line.
std::string sanitize_header(std::string_view value) {
  std::string clean;
  clean.reserve(value.size());
  for (char c : value) {
    if (c == '\n') clean.push_back(' ');
    else if (c != '\r') clean.push_back(c);
  }
  return clean;
}

std::string transcript_file_name(SystemTime started, std::string_view session_id) {
  return fmt::format("{}-{}.log", format_utc(started, "%Y%m%d-%H%M%S"), first_chars(session_id, 8));
}

Result<std::unique_ptr<SessionLogger>> SessionLogger::create(const std::filesystem::path& folder,
                                                             std::string_view session_id,
                                                             const std::optional<std::string>& provider_label,
                                                             std::string_view cwd) {
  SystemTime started = now();
  auto path = folder / transcript_file_name(started, session_id);
  std::error_code ignored;
  // The error is dropped because the open below fails in turn when the folder is missing, and
  // reports it.
  std::filesystem::create_directories(folder, ignored);
  // Owner-only: what a terminal shows may be private.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Failed to create log file: " + os_error_text(errno));
  std::unique_ptr<SessionLogger> logger(new SessionLogger(fd, path));
  logger->buffer_.reserve(TRANSCRIPT_BUFFER_SIZE);
  std::string header = fmt::format("# version: 1\n# session: {}\n# started: {}\n# provider: {}\n# cwd: {}\n\n",
                                   sanitize_header(session_id), rfc3339_utc_offset(started),
                                   sanitize_header(provider_label.value_or("")), sanitize_header(cwd));
  if (auto appended = logger->append(header); !appended) return std::move(appended).take_error();
  if (auto written = logger->write_out(); !written) return std::move(written).take_error();
  // append does not count bytes, so the header is entered here and takes its share of the limit.
  logger->bytes_written_ = header.size();
  return logger;
}

SessionLogger::~SessionLogger() {
  if (fd_ < 0) return;
  (void)write_out();
  ::fsync(fd_);
  ::close(fd_);
}

Status SessionLogger::write_out() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before the buffer is changed, as later calls may overwrite errno. What was written
      // is cut off, so a retry does not repeat it: after 3000 of 8000 bytes, 5000 stay.
      int error_number = errno;
      buffer_.erase(0, buffer_.size() - rest.size());
      return system_error(error_number);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  buffer_.clear();
  return ok();
}

Status SessionLogger::append(std::string_view bytes) {
  // With 8000 bytes buffered, a chunk of 300 would make 8300, over 8192, so the 8000 go out first
  // and the order is kept.
  if (buffer_.size() + bytes.size() > TRANSCRIPT_BUFFER_SIZE) {
    if (auto written = write_out(); !written) return written;
  }
  if (bytes.size() >= TRANSCRIPT_BUFFER_SIZE) {
    buffer_.assign(bytes);
    return write_out();
  }
  buffer_.append(bytes);
  return ok();
}

Status SessionLogger::write(std::string_view bytes) {
  // Reaching the limit exactly is allowed.
  if (bytes_written_ + bytes.size() > TRANSCRIPT_SIZE_LIMIT) return fail("Log file size limit exceeded");
  if (auto appended = append(bytes); !appended) return appended;
  bytes_written_ += bytes.size();
  return ok();
}

Status SessionLogger::flush_sync() {
  if (auto written = write_out(); !written) return written;
  if (::fsync(fd_) != 0) return system_error(errno);
  return ok();
}

Status SessionLogger::close(std::unique_ptr<SessionLogger> logger) {
  auto closed = logger->append(fmt::format("\n# closed: {}\n", rfc3339_utc_offset(now())));
  if (closed) closed = logger->flush_sync();
  // Done once the closing line is synced; the descriptor already open keeps its write access until
  // the logger is released on return.
  if (closed) ::chmod(logger->path_.c_str(), 0400);
  return closed;
}

Status SessionLogger::discard(std::unique_ptr<SessionLogger> logger) {
  (void)logger->write_out();
  // Copied because path_ goes with the logger, which is released before the file is deleted.
  auto path = logger->path_;
  logger.reset();
  struct stat attributes {};
  // A file that is already gone counts as discarded.
  if (::stat(path.c_str(), &attributes) != 0) return ok();
  if (::unlink(path.c_str()) != 0) return system_error(errno);
  return ok();
}

}  // namespace quirel
