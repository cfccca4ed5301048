// The one way the host starts child processes (git, the assistant's shell
// and Python tools, ssh-keygen, MCP servers, the link opener). Three shapes:
//   run_process     run to the end, both outputs read while it runs, an
//                   optional time limit that kills the child's process group;
//   ChildProcess    a long-lived child spoken to through stdin/stdout lines;
//   spawn_detached  start and forget (a background thread reaps it).
// Every child gets its own process group, default signal dispositions and no
// descriptor of the host but its three standard ones. Every child but a
// detached one is tied to the host's life: it gets SIGKILL when the host
// ends, however it ends, and so does its process group (see fork_tied_child).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.h"

namespace quirel {

// What to start and where. The program is started directly (no shell: run
// "sh" with "-c" for one) and is searched on the host's PATH when its name
// holds no "/".
struct ProcessSpec {
  std::string program;
  std::vector<std::string> args = {};
  std::filesystem::path cwd = {};  // empty: the host's own working folder
  // The host's environment is inherited, less `unset_env`, plus `set_env`
  // (each replacing an inherited variable of the same name).
  std::vector<std::pair<std::string, std::string>> set_env = {};
  std::vector<std::string> unset_env = {};
};

// Why a child could not be started or waited for. A working folder that does
// not exist reads as "No such file or directory", like a missing program.
struct ProcessError {
  enum class Stage { spawn, wait };
  Stage stage = Stage::spawn;
  std::string program;
  int error_number = 0;

  // The system's own text: "No such file or directory (os error 2)".
  std::string os_text() const;
  // "Failed to spawn git: {os text}" or "Failed to wait for git: {os text}".
  std::string message() const;
  bool program_not_found() const;
};

// A Result whose failure also keeps the ProcessError behind its message, for
// callers that word their own texts around the system's one.
template <class T>
class [[nodiscard]] ProcessResult : public Result<T> {
 public:
  ProcessResult(T value) : Result<T>(std::move(value)) {}
  ProcessResult(ProcessError error) : Result<T>(fail(error.message())), cause_(std::move(error)) {}

  // The cause of a failure; meaningful only when !ok().
  const ProcessError& cause() const { return cause_; }

 private:
  ProcessError cause_;
};

struct ExitStatus {
  std::optional<int> code;    // set when the child exited
  std::optional<int> signal;  // set when a signal ended it
  bool success() const { return code == 0; }
};

enum class StdinSource {
  empty,    // the null device
  inherit,  // the host's own standard input
  input,    // RunOptions::input, written whole, then closed
};

// What run_process keeps of each output stream; the rest is read and dropped,
// so a child that writes without end cannot grow the host.
inline constexpr size_t kCaptureLimit = 16 * 1024 * 1024;

struct RunOptions {
  StdinSource stdin_source = StdinSource::empty;
  std::string input = {};
  // When it passes, the child's whole process group is killed and reaped.
  std::optional<std::chrono::milliseconds> time_limit = std::nullopt;
};

struct ProcessOutput {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool timed_out = false;  // the time limit killed it; outputs hold what came before
  // A process the child started was still running when it ended (it held
  // the output pipes open, or stayed in the child's group); it ends with
  // the host at the latest.
  bool left_running = false;
  // The stream went past kCaptureLimit; its bytes hold the first kCaptureLimit.
  bool stdout_truncated = false;
  bool stderr_truncated = false;
};

// Runs the child to its end. Both outputs are read concurrently, so neither
// pipe can fill up and stall it; each keeps at most kCaptureLimit bytes. After the child has ended, output is read
// until end of file but for at most a fraction of a second: a background
// process it left behind may hold the pipes open forever.
ProcessResult<ProcessOutput> run_process(const ProcessSpec& spec, const RunOptions& options = {});

// Starts the child and forgets it: standard input from the null device,
// outputs the host's own.
Status spawn_detached(const ProcessSpec& spec);

// A long-lived child with piped standard input and output; its standard error
// goes to the null device. One user at a time (the caller serialises).
class ChildProcess {
 public:
  static ProcessResult<std::unique_ptr<ChildProcess>> start(const ProcessSpec& spec);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the process group of a child still running, without waiting; a
  // background thread reaps it.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Writes every byte. The error is the system's text ("Broken pipe (os
  // error 32)" once the child no longer reads its input).
  Status write(std::string_view bytes);
  void close_stdin();

  struct LineRead {
    enum class Kind { line, timed_out, end_of_output, failed };
    Kind kind;
    // The line without its line feed (kind line), or the system's error text
    // (kind failed). A last line without a line feed is still a line.
    std::string text;
  };
  // Waits until a whole line has arrived, the output ends or the deadline
  // passes. Bytes of an unfinished line are kept for the next call; a line
  // that grows past kCaptureLimit fails and is dropped.
  LineRead read_line(std::chrono::steady_clock::time_point deadline);

  // Whether the child has ended, without waiting. The error is the system's
  // text when the question itself fails.
  Result<std::optional<ExitStatus>> try_wait();
  // Waits until the child has ended.
  Result<ExitStatus> wait();
  // SIGKILL to the child's process group; nothing when it has been reaped.
  void kill();

 private:
  ChildProcess(pid_t pid, int stdin_fd, int stdout_fd);

  pid_t pid_;
  int stdin_fd_;
  int stdout_fd_;
  std::string pending_;  // stdout bytes after the last returned line
  bool stdout_ended_ = false;
  std::optional<ExitStatus> exit_;
};

// Forks a child tied to the host's life and answers its pid, or -1 with the
// reason in `error_number`. The fork happens on one thread that lives as long
// as the host (a parent-death signal fires when the forking thread ends, and
// the task pool's threads end when idle); with every signal blocked, which the
// child inherits. In the child, `in_child` runs after the tie is made; it may
// make only async-signal-safe calls and must exec or _exit. The child is to
// lead a process group or session of its own (setpgid or setsid): a watcher
// process kills that group with SIGKILL once the host is gone, so that what
// the child started ends with it too.
pid_t fork_tied_child(const std::function<void()>& in_child, int& error_number);
// The host's side of a forked child's close-on-exec error pipe: waits until
// the child has exec'd (the pipe closes: 0) or written the errno of its
// failure (answered), and closes `read_end`.
int exec_error(int read_end);

// In a forked child, before its exec (async-signal-safe): every signal back
// to its default and none blocked, and every descriptor from 3 on marked
// close-on-exec, so that nothing another thread opened reaches the program.
void prepare_child_for_exec();

// At the host's exit: the process groups of ChildProcess children that are
// still alive after `grace` (their owners had that long to end them) get
// SIGTERM, and those still alive `term_grace` later SIGKILL. Blocks for at
// most the sum of both.
void end_child_groups_at_exit(std::chrono::milliseconds grace, std::chrono::milliseconds term_grace);

// Replaces the host with a new run of its own program file, by its real path
// (so the process keeps the program's name, and an update installed over the
// file is what runs), with `argv`. Returns only when that fails.
Status exec_own_program(char** argv);

}  // namespace quirel
