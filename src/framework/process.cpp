#include "framework/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

#include "framework/files.h"

extern char** environ;

namespace quirel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a running child is asked whether it has ended while its pipes
// stay open, and how long output is still read after it has.
constexpr milliseconds kExitPollInterval{50};
constexpr milliseconds kDrainAfterExit{200};

enum class Stream { null, inherit, pipe };

struct Spawned {
  pid_t pid = -1;
  int stdin_fd = -1;  // parent ends of the pipes asked for
  int stdout_fd = -1;
  int stderr_fd = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

ExitStatus exit_status_of(int wait_status) {
  ExitStatus status;
  if (WIFEXITED(wait_status)) status.code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) status.signal = WTERMSIG(wait_status);
  return status;
}

// Blocks until `pid` has been reaped; the error is the system's text.
Result<ExitStatus> reap(pid_t pid) {
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  return exit_status_of(wait_status);
}

void reap_in_background(pid_t pid) {
  std::thread([pid] { (void)reap(pid); }).detach();
}

void kill_group(pid_t pid) { ::kill(-pid, SIGKILL); }

// The process groups of the long-lived children the host has not ended yet.
// Never destroyed: it is used when the host is leaving.
class LiveGroups {
 public:
  void add(pid_t group) {
    std::lock_guard lock(mutex_);
    groups_.insert(group);
  }
  void remove(pid_t group) {
    std::lock_guard lock(mutex_);
    groups_.erase(group);
  }
  // The groups that still have a process (a zombie counts).
  std::vector<pid_t> alive() {
    std::lock_guard lock(mutex_);
    std::erase_if(groups_, [](pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; });
    return {groups_.begin(), groups_.end()};
  }

 private:
  std::mutex mutex_;
  std::set<pid_t> groups_;
};

LiveGroups& live_groups() {
  static auto* groups = new LiveGroups;
  return *groups;
}

// Waits until no tracked group is left or `limit` has passed; answers what is left.
std::vector<pid_t> wait_for_groups(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = live_groups().alive();
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The host's environment less the removed names, plus the added pairs.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
  auto replaced = [&](std::string_view entry) {
    auto name = entry.substr(0, entry.find('='));
    auto same = [&](std::string_view other) { return other == name; };
    return std::any_of(spec.unset_env.begin(), spec.unset_env.end(), same) ||
           std::any_of(spec.set_env.begin(), spec.set_env.end(), [&](const auto& pair) { return same(pair.first); });
  };
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!replaced(*entry)) entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : spec.set_env) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn's own tidy-up: every step that can fail adds to one list of
// descriptors and attributes to release.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
    for (int& fd : child_ends_) close_fd(fd);
  }

  // Sets up `target` (0, 1 or 2) of the child; for a pipe, returns the
  // parent's end or -1 with errno set.
  int stream(int target, Stream kind, int& error_number) {
    if (kind == Stream::inherit) return -1;
    if (kind == Stream::null) {
      ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      return -1;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      error_number = errno;
      return -1;
    }
    int child_end = target == 0 ? ends[0] : ends[1];
    int parent_end = target == 0 ? ends[1] : ends[0];
    child_ends_.push_back(child_end);
    ::posix_spawn_file_actions_adddup2(&actions_, child_end, target);
    return parent_end;
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  std::vector<int> child_ends_;
};

ProcessResult<Spawned> spawn_child(const ProcessSpec& spec, Stream in, Stream out, Stream err) {
  auto failure = [&](int error_number) {
    return ProcessError{ProcessError::Stage::spawn, spec.program, error_number};
  };
  SpawnSetup setup;
  Spawned spawned;
  int error_number = 0;
  auto release = [&] {
    close_fd(spawned.stdin_fd);
    close_fd(spawned.stdout_fd);
    close_fd(spawned.stderr_fd);
  };
  spawned.stdin_fd = setup.stream(0, in, error_number);
  if (!error_number) spawned.stdout_fd = setup.stream(1, out, error_number);
  if (!error_number) spawned.stderr_fd = setup.stream(2, err, error_number);
  if (error_number) {
    release();
    return failure(error_number);
  }
  // Descriptors that other threads opened without O_CLOEXEC stay behind too.
  ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
  if (!spec.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(setup.actions(), spec.cwd.c_str());

  // Own process group, so a time limit can end what the child started; no
  // ignored or blocked signal of the host carries over.
  sigset_t all_signals, no_signals;
  ::sigfillset(&all_signals);
  ::sigdelset(&all_signals, SIGKILL);
  ::sigdelset(&all_signals, SIGSTOP);
  ::sigemptyset(&no_signals);
  ::posix_spawnattr_setpgroup(setup.attributes(), 0);
  ::posix_spawnattr_setsigdefault(setup.attributes(), &all_signals);
  ::posix_spawnattr_setsigmask(setup.attributes(), &no_signals);
  ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_texts{spec.program};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  auto argv = pointers_to(argv_texts);
  auto env_texts = child_environment(spec);
  auto envp = pointers_to(env_texts);

  int spawn_error = ::posix_spawnp(&spawned.pid, spec.program.c_str(), setup.actions(), setup.attributes(),
                                   argv.data(), envp.data());
  if (spawn_error != 0) {
    release();
    return failure(spawn_error);
  }
  return spawned;
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the
// host. The signal is blocked on this thread while the guard lives and one
// that the guarded writes raised is taken off again.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    ::sigemptyset(&pipe_set_);
    ::sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    ::sigpending(&pending);
    was_pending_ = ::sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  ~SigpipeGuard() {
    sigset_t pending;
    ::sigpending(&pending);
    if (!was_pending_ && ::sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{};
      while (::sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_set_;
  sigset_t old_mask_;
  bool was_pending_ = false;
};

// Reads what is there without blocking, keeping at most kCaptureLimit bytes
// in `into`; closes the descriptor at end of file or on an error.
void read_available(int& fd, std::string& into, bool& truncated) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      size_t room = kCaptureLimit - std::min(into.size(), kCaptureLimit);
      size_t kept = std::min(room, static_cast<size_t>(n));
      into.append(buffer, kept);
      if (kept < static_cast<size_t>(n)) truncated = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    close_fd(fd);
    return;
  }
}

int poll_timeout(Clock::time_point now, std::initializer_list<std::optional<Clock::time_point>> limits) {
  auto timeout = kExitPollInterval;
  for (const auto& limit : limits) {
    if (!limit) continue;
    auto left = std::chrono::ceil<milliseconds>(*limit - now);
    timeout = std::clamp(left, milliseconds{0}, timeout);
  }
  return static_cast<int>(timeout.count());
}

}  // namespace

std::string ProcessError::os_text() const { return os_error_text(error_number); }

std::string ProcessError::message() const {
  return (stage == Stage::spawn ? "Failed to spawn " : "Failed to wait for ") + program + ": " + os_text();
}

bool ProcessError::program_not_found() const { return stage == Stage::spawn && error_number == ENOENT; }

ProcessResult<ProcessOutput> run_process(const ProcessSpec& spec, const RunOptions& options) {
  Stream in = options.stdin_source == StdinSource::input     ? Stream::pipe
              : options.stdin_source == StdinSource::inherit ? Stream::inherit
                                                             : Stream::null;
  auto spawned = spawn_child(spec, in, Stream::pipe, Stream::pipe);
  if (!spawned) return spawned.cause();
  auto [pid, stdin_fd, stdout_fd, stderr_fd] = spawned.value();
  for (int fd : {stdin_fd, stdout_fd, stderr_fd}) {
    if (fd >= 0) set_nonblocking(fd);
  }

  SigpipeGuard sigpipe_guard;
  ProcessOutput output;
  size_t written = 0;
  if (stdin_fd >= 0 && options.input.empty()) close_fd(stdin_fd);
  std::optional<Clock::time_point> deadline;
  if (options.time_limit) deadline = Clock::now() + *options.time_limit;
  std::optional<Clock::time_point> drain_until;
  auto finished = [&](ExitStatus status) {
    output.status = status;
    close_fd(stdin_fd);
    drain_until = Clock::now() + kDrainAfterExit;
  };

  for (;;) {
    auto now = Clock::now();
    if (!drain_until) {
      int wait_status = 0;
      pid_t reaped = ::waitpid(pid, &wait_status, WNOHANG);
      if (reaped == pid) {
        finished(exit_status_of(wait_status));
      } else if (reaped < 0 && errno != EINTR) {
        int error_number = errno;
        kill_group(pid);
        for (int* fd : {&stdin_fd, &stdout_fd, &stderr_fd}) close_fd(*fd);
        return ProcessError{ProcessError::Stage::wait, spec.program, error_number};
      } else if (deadline && now >= *deadline) {
        kill_group(pid);
        auto status = reap(pid);
        output.timed_out = true;
        finished(status.value_or(ExitStatus{std::nullopt, SIGKILL}));
      }
      if (drain_until) continue;
    }
    if (stdout_fd < 0 && stderr_fd < 0) {
      if (drain_until) break;
      // The pipes closed first; the exit follows at once in all but odd cases.
      std::this_thread::sleep_for(milliseconds{2});
      continue;
    }
    if (drain_until && now >= *drain_until) break;

    pollfd fds[3];
    nfds_t count = 0;
    if (stdin_fd >= 0) fds[count++] = {stdin_fd, POLLOUT, 0};
    if (stdout_fd >= 0) fds[count++] = {stdout_fd, POLLIN, 0};
    if (stderr_fd >= 0) fds[count++] = {stderr_fd, POLLIN, 0};
    int ready = ::poll(fds, count, poll_timeout(now, {deadline, drain_until}));
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == stdout_fd) {
        read_available(stdout_fd, output.stdout_bytes, output.stdout_truncated);
      } else if (fds[i].fd == stderr_fd) {
        read_available(stderr_fd, output.stderr_bytes, output.stderr_truncated);
      } else {
        ssize_t n = ::write(stdin_fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // A child that stops reading early (EPIPE) simply gets no more.
        if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == options.input.size()) close_fd(stdin_fd);
      }
    }
  }
  close_fd(stdout_fd);
  close_fd(stderr_fd);
  return output;
}

Status spawn_detached(const ProcessSpec& spec) {
  auto spawned = spawn_child(spec, Stream::null, Stream::inherit, Stream::inherit);
  if (!spawned) return std::move(spawned).take_error();
  reap_in_background(spawned->pid);
  return ok();
}

ProcessResult<std::unique_ptr<ChildProcess>> ChildProcess::start(const ProcessSpec& spec) {
  auto spawned = spawn_child(spec, Stream::pipe, Stream::pipe, Stream::null);
  if (!spawned) return spawned.cause();
  set_nonblocking(spawned->stdout_fd);
  live_groups().add(spawned->pid);
  return std::unique_ptr<ChildProcess>(new ChildProcess(spawned->pid, spawned->stdin_fd, spawned->stdout_fd));
}

ChildProcess::ChildProcess(pid_t pid, int stdin_fd, int stdout_fd)
    : pid_(pid), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd) {}

ChildProcess::~ChildProcess() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  live_groups().remove(pid_);
  if (exit_) return;
  kill_group(pid_);
  reap_in_background(pid_);
}

Status ChildProcess::write(std::string_view bytes) {
  if (stdin_fd_ < 0) return fail(os_error_text(EPIPE));
  SigpipeGuard sigpipe_guard;
  while (!bytes.empty()) {
    ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

ChildProcess::LineRead ChildProcess::read_line(Clock::time_point deadline) {
  for (;;) {
    auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return {LineRead::Kind::line, std::move(line)};
    }
    if (pending_.size() > kCaptureLimit) {
      pending_.clear();
      return {LineRead::Kind::failed, "Output line longer than 16 MiB"};
    }
    if (stdout_ended_) {
      if (pending_.empty()) return {LineRead::Kind::end_of_output, {}};
      return {LineRead::Kind::line, std::exchange(pending_, {})};
    }
    auto now = Clock::now();
    if (now >= deadline) return {LineRead::Kind::timed_out, {}};
    pollfd fd{stdout_fd_, POLLIN, 0};
    auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
    int ready = ::poll(&fd, 1, static_cast<int>(std::min<decltype(left)>(left, 60'000)));
    if (ready < 0 && errno != EINTR) return {LineRead::Kind::failed, os_error_text(errno)};
    if (ready <= 0) continue;
    char buffer[65536];
    ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      stdout_ended_ = true;
    } else if (errno != EINTR && errno != EAGAIN) {
      return {LineRead::Kind::failed, os_error_text(errno)};
    }
  }
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (exit_) return exit_;
  int wait_status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &wait_status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) return fail(os_error_text(errno));
  if (reaped == pid_) exit_ = exit_status_of(wait_status);
  return exit_;
}

Result<ExitStatus> ChildProcess::wait() {
  if (exit_) return *exit_;
  auto status = reap(pid_);
  if (status) exit_ = *status;
  return status;
}

void ChildProcess::kill() {
  if (!exit_) kill_group(pid_);
}

void end_child_groups_at_exit(std::chrono::milliseconds grace, std::chrono::milliseconds term_grace) {
  for (pid_t group : wait_for_groups(grace)) ::kill(-group, SIGTERM);
  for (pid_t group : wait_for_groups(term_grace)) ::kill(-group, SIGKILL);
}

}  // namespace quirel
