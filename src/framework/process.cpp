#include "framework/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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

// Only async-signal-safe calls from the fork to the exec: the host has other
// threads, whose locks the forked child may hold copies of.

// In the forked child: the reason it could not start goes to the host over the
// close-on-exec pipe, and the child ends.
[[noreturn]] void report_and_exit(int error_pipe, int error_number) {
  ssize_t ignored = ::write(error_pipe, &error_number, sizeof error_number);
  (void)ignored;
  ::_exit(127);
}

// In the forked child: `from` becomes descriptor `target`, without its
// close-on-exec flag.
bool place(int from, int target) {
  if (from == target) return ::fcntl(target, F_SETFD, 0) == 0;
  return ::dup2(from, target) == target;
}

// What the forked child needs, all prepared by the host before the fork.
struct ChildPlan {
  int stream_fds[3] = {-1, -1, -1};  // descriptor for 0, 1, 2; -1 keeps the host's
  const char* cwd = nullptr;
  std::vector<std::string> candidates;  // the program's paths to try, in order
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int error_pipe = -1;
};

[[noreturn]] void exec_planned(const ChildPlan& plan) {
  for (int target = 0; target < 3; ++target) {
    if (plan.stream_fds[target] >= 0 && !place(plan.stream_fds[target], target)) {
      report_and_exit(plan.error_pipe, errno);
    }
  }
  prepare_child_for_exec();
  if (plan.cwd && ::chdir(plan.cwd) != 0) report_and_exit(plan.error_pipe, errno);
  // Its own process group, so that a time limit or the host's end reaches
  // what the child starts.
  if (::setpgid(0, 0) != 0) report_and_exit(plan.error_pipe, errno);
  // As execvp does: a program that is there but may not run is the reason,
  // ahead of the places where it is missing.
  int error_number = ENOENT;
  for (const auto& candidate : plan.candidates) {
    ::execve(candidate.c_str(), plan.argv, plan.envp);
    if (errno == EACCES || error_number != EACCES) error_number = errno;
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) break;
  }
  report_and_exit(plan.error_pipe, error_number);
}

// The paths tried for `program`: itself when it holds a "/", else each entry
// of the host's PATH joined with it.
std::vector<std::string> program_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  if (program.empty()) return {};
  const char* path = std::getenv("PATH");
  std::string_view entries = path ? path : "/usr/local/bin:/bin:/usr/bin";
  std::vector<std::string> candidates;
  for (;;) {
    auto colon = entries.find(':');
    auto entry = entries.substr(0, colon);
    candidates.push_back(entry.empty() ? program : std::string(entry) + "/" + program);
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return candidates;
}

// Every fork happens on this thread, which is never ended, with every signal
// blocked: a parent-death signal is sent when the thread that forked the
// child ends, and no host handler may run in a child before its exec.
class SpawnThread {
 public:
  static SpawnThread& get() {
    static auto* thread = new SpawnThread;
    return *thread;
  }

  void run(const std::function<void()>& job) {
    std::lock_guard one_caller(callers_);
    std::unique_lock lock(mutex_);
    job_ = &job;
    done_ = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return done_; });
  }

 private:
  SpawnThread() {
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread([this] { loop(); }).detach();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return job_ != nullptr; });
      const auto* job = job_;
      lock.unlock();
      (*job)();
      lock.lock();
      job_ = nullptr;
      done_ = true;
      changed_.notify_all();
    }
  }

  std::mutex callers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* job_ = nullptr;
  bool done_ = false;
};

// A small process of the host's own, forked once, that outlives a host
// killed outright (SIGKILL, the out-of-memory killer): the host tells it each
// tied child's process group over a socket, and when the socket closes (the
// host gone, or replaced by a relaunch) it kills every group it was told of
// that still has a process. Groups that have emptied are dropped as it goes.
class GroupWatcher {
 public:
  // Called on the spawn thread only.
  void watch(pid_t group) {
    if (socket_ < 0 && !start()) return;
    int32_t value = group;
    ssize_t ignored = ::send(socket_, &value, sizeof value, MSG_NOSIGNAL);
    (void)ignored;
  }

 private:
  static constexpr size_t kMaxGroups = 4096;

  bool start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    // Forked twice, so that it is no child of the host's: the host's own
    // children are all things it started and waits for.
    pid_t middle = ::fork();
    if (middle == 0) {
      if (::fork() == 0) watcher_main(ends[1]);
      ::_exit(0);
    }
    ::close(ends[1]);
    if (middle < 0 || !reap(middle)) {
      ::close(ends[0]);
      return false;
    }
    socket_ = ends[0];
    return true;
  }

  // In the forked watcher: async-signal-safe calls only.
  [[noreturn]] static void watcher_main(int socket) {
    ::prctl(PR_SET_NAME, "quirel-watcher", 0, 0, 0);
    // Out of the host's group, so that a Ctrl+C at the host's terminal
    // leaves it to see the host end.
    ::setpgid(0, 0);
    int null_fd = ::open("/dev/null", O_RDWR);
    for (int target = 0; target < 3 && null_fd >= 0; ++target) ::dup2(null_fd, target);
    if (socket != 3) ::dup2(socket, 3);
    socket = 3;
    ::close_range(4, ~0U, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(signal, &ignore, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    static pid_t groups[kMaxGroups];
    size_t count = 0;
    auto drop_empty = [&] {
      size_t kept = 0;
      for (size_t i = 0; i < count; ++i) {
        if (!(::kill(-groups[i], 0) != 0 && errno == ESRCH)) groups[kept++] = groups[i];
      }
      count = kept;
    };
    char buffer[sizeof(int32_t) * 256];
    size_t held = 0;
    for (;;) {
      pollfd fd{socket, POLLIN, 0};
      if (::poll(&fd, 1, 1000) <= 0) {
        drop_empty();
        continue;
      }
      ssize_t n = ::read(socket, buffer + held, sizeof buffer - held);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      held += static_cast<size_t>(n);
      size_t used = 0;
      for (; held - used >= sizeof(int32_t); used += sizeof(int32_t)) {
        int32_t group;
        std::memcpy(&group, buffer + used, sizeof group);
        if (count == kMaxGroups) drop_empty();
        if (count < kMaxGroups && group > 0) groups[count++] = group;
      }
      std::memmove(buffer, buffer + used, held - used);
      held -= used;
    }
    for (size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
    ::_exit(0);
  }

  int socket_ = -1;
};

GroupWatcher& group_watcher() {
  static auto* watcher = new GroupWatcher;
  return *watcher;
}

// Forks on the spawn thread; a `tied` child dies with the host, and so does
// its group.
pid_t fork_child(const std::function<void()>& in_child, bool tied, int& error_number) {
  pid_t host = ::getpid();
  pid_t pid = -1;
  error_number = 0;
  SpawnThread::get().run([&] {
    pid = ::fork();
    if (pid == 0) {
      if (tied) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        // The host may have ended before the tie was made.
        if (::getppid() != host) ::_exit(127);
      }
      in_child();
      ::_exit(127);
    }
    if (pid < 0) {
      error_number = errno;
      return;
    }
    if (tied) group_watcher().watch(pid);
  });
  return pid;
}

ProcessResult<Spawned> spawn_child(const ProcessSpec& spec, Stream in, Stream out, Stream err, bool tied = true) {
  auto failure = [&](int error_number) {
    return ProcessError{ProcessError::Stage::spawn, spec.program, error_number};
  };
  Spawned spawned;
  std::vector<int> child_ends;
  auto release = [&] {
    close_fd(spawned.stdin_fd);
    close_fd(spawned.stdout_fd);
    close_fd(spawned.stderr_fd);
    for (int& fd : child_ends) close_fd(fd);
  };
  ChildPlan plan;
  int error_number = 0;
  // Sets up `target` (0, 1 or 2) of the child; for a pipe, answers the
  // host's end.
  auto stream = [&](int target, Stream kind) -> int {
    if (kind == Stream::inherit || error_number) return -1;
    int ends[2];
    if (kind == Stream::null) {
      int null_fd = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      if (null_fd < 0) error_number = errno;
      child_ends.push_back(null_fd);
      plan.stream_fds[target] = null_fd;
      return -1;
    }
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      error_number = errno;
      return -1;
    }
    child_ends.push_back(target == 0 ? ends[0] : ends[1]);
    plan.stream_fds[target] = child_ends.back();
    return target == 0 ? ends[1] : ends[0];
  };
  spawned.stdin_fd = stream(0, in);
  spawned.stdout_fd = stream(1, out);
  spawned.stderr_fd = stream(2, err);
  int error_pipe[2] = {-1, -1};
  if (!error_number && ::pipe2(error_pipe, O_CLOEXEC) != 0) error_number = errno;
  if (error_number) {
    release();
    return failure(error_number);
  }
  child_ends.push_back(error_pipe[1]);

  std::string cwd = spec.cwd.string();
  if (!cwd.empty()) plan.cwd = cwd.c_str();
  plan.candidates = program_candidates(spec.program);
  std::vector<std::string> argv_texts{spec.program};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  auto argv = pointers_to(argv_texts);
  auto env_texts = child_environment(spec);
  auto envp = pointers_to(env_texts);
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.error_pipe = error_pipe[1];

  spawned.pid = fork_child([&] { exec_planned(plan); }, tied, error_number);
  for (int& fd : child_ends) close_fd(fd);
  if (spawned.pid < 0) {
    ::close(error_pipe[0]);
    release();
    return failure(error_number);
  }
  // From this side too, so that no kill of the group can come before the
  // child has made it.
  ::setpgid(spawned.pid, spawned.pid);

  if (int child_error = exec_error(error_pipe[0])) {
    (void)reap(spawned.pid);
    release();
    return failure(child_error);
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
  // Something it started still holds its output or stays in its group.
  output.left_running = !output.timed_out && (stdout_fd >= 0 || stderr_fd >= 0 || ::kill(-pid, 0) == 0);
  close_fd(stdout_fd);
  close_fd(stderr_fd);
  return output;
}

Status spawn_detached(const ProcessSpec& spec) {
  auto spawned = spawn_child(spec, Stream::null, Stream::inherit, Stream::inherit, /*tied=*/false);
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

int exec_error(int read_end) {
  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(read_end, &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  ::close(read_end);
  return n == sizeof child_error ? child_error : 0;
}

void prepare_child_for_exec() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &default_action, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

pid_t fork_tied_child(const std::function<void()>& in_child, int& error_number) {
  return fork_child(in_child, /*tied=*/true, error_number);
}

Status exec_own_program(char** argv) {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return fail(error.message());
  // A file replaced while the host ran reads as "… (deleted)".
  constexpr std::string_view kReplaced = " (deleted)";
  if (path.ends_with(kReplaced)) path.resize(path.size() - kReplaced.size());
  ::execv(path.c_str(), argv);
  return fail(os_error_text(errno));
}

void end_child_groups_at_exit(std::chrono::milliseconds grace, std::chrono::milliseconds term_grace) {
  for (pid_t group : wait_for_groups(grace)) ::kill(-group, SIGTERM);
  for (pid_t group : wait_for_groups(term_grace)) ::kill(-group, SIGKILL);
}

}  // namespace quirel
