// The pseudo-terminal facility: a child program on the terminal side of a
// new pair (openpty, then fork and login_tty), spoken to through the
// controlling side. The child is a
// session leader with the terminal as its controlling terminal; it starts in
// its working folder with the host's environment plus the given entries,
// default signal dispositions and no descriptor of the host but the terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.h"

namespace quirel {

struct PtyCommand {
  std::string program;  // started as it is, never searched on PATH
  std::vector<std::string> args;
  std::filesystem::path cwd;
  // Added to the host's environment; a later entry replaces an earlier one
  // and an inherited variable of the same name.
  std::vector<std::pair<std::string, std::string>> env;
};

struct PtySize {
  uint16_t rows = 24;
  uint16_t cols = 80;
};

// How a read of the controlling side went: bytes, or the end of the
// terminal's output (after the last holder of the terminal side has gone the
// system answers EIO, which is this end too), or another failure.
struct PtyRead {
  enum class Kind { data, end, failed };
  Kind kind;
  size_t length = 0;   // kind data
  std::string error;   // kind failed: the system's text
};

// The controlling side's reading end, owned by one reading thread. stop()
// from another thread wakes a read that is waiting and ends it.
class PtyReader {
 public:
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

  // Waits for output, then takes with it whatever else comes within `gather`
  // of the first bytes (by default only what is ready then), up to `capacity`.
  PtyRead read(char* buffer, size_t capacity, std::chrono::milliseconds gather = std::chrono::milliseconds(0));
  void stop();

 private:
  friend class PtyChild;
  PtyReader(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
  int fd_;
  int wake_fd_;
};

// A new terminal pair; both sides are closed when it is released.
class PtyPair {
 public:
  // The error is the system's text.
  static Result<std::unique_ptr<PtyPair>> open(PtySize size);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

 private:
  friend class PtyChild;
  PtyPair(int master, int terminal) : master_fd_(master), terminal_fd_(terminal) {}
  int master_fd_;
  int terminal_fd_;
};

class PtyChild {
 public:
  // Starts the command on the pair's terminal side and drops that side in
  // the host. Errors: the system's text of the failed step, a working folder
  // that is not a folder and a program that cannot be executed included.
  static Result<std::unique_ptr<PtyChild>> spawn(std::unique_ptr<PtyPair> pair, const PtyCommand& command);
  // Kills and reaps a child still running.
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return pid_; }

  // A second descriptor of the controlling side, for one reading thread.
  Result<std::unique_ptr<PtyReader>> clone_reader();
  // Writes every byte. The error is the system's text.
  Status write(std::string_view bytes);
  Status resize(PtySize size);

  // SIGHUP to the child's process group; when the child has not ended after
  // `grace`, SIGKILL to the group. Whatever is left of the group is killed
  // before the child is reaped, so nothing of it stays behind.
  void kill(std::chrono::milliseconds grace = std::chrono::milliseconds(500));
  // Whether the child has ended (and reaps it), without waiting.
  Result<bool> try_wait();
  // Waits until the child has ended.
  Status wait();

 private:
  PtyChild(pid_t pid, int master_fd) : pid_(pid), master_fd_(master_fd) {}
  bool exited_unreaped();

  pid_t pid_;
  int master_fd_;
  bool reaped_ = false;
};

}  // namespace quirel
