/*
 * Opens a pseudo-terminal, starts a program on it and carries bytes both ways until the program is
 * ended and reaped. PtyChild::spawn consumes a PtyPair, gives the terminal side to the forked
 * child and keeps the master side for writing and resizing. A PtyReader works on a duplicate of
 * the master, so it can block in its own thread and be woken by stop(). While `reaped_` is false
 * the process id still belongs to this child, and signals are sent only then.
 */
#include "terminal/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "framework/files.h"
#include "framework/process.h"

extern char** environ;

namespace quirel {

namespace {

Error system_error(int error_number) { return fail(os_error_text(error_number)); }

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& added) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  // True when an added pair from index `from` on sets the same name. Inherited entries are tested
  // against all pairs and added ones against those after them, so the last wins: A=1 followed by
  // A=2 leaves only A=2.
  auto replaced = [&](std::string_view entry, size_t from) {
    for (size_t i = from; i < added.size(); ++i) {
      if (added[i].first == name_of(entry)) return true;
    }
    return false;
  };
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!replaced(*entry, 0)) entries.emplace_back(*entry);
  }
  for (size_t i = 0; i < added.size(); ++i) {
    std::string entry = added[i].first + "=" + added[i].second;
    if (!replaced(entry, i + 1)) entries.push_back(std::move(entry));
  }
  return entries;
}

// The pointers lead into the strings' own buffers, so `texts` must outlive them unchanged. The
// final null ends the list, as execve requires.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void exec_child(const char* cwd, char* const argv[], char* const envp[], int error_pipe) {
  prepare_child_for_exec();
  int error_number = 0;
  if (::chdir(cwd) != 0) {
    error_number = errno;
  } else {
    ::execve(argv[0], argv, envp);
    error_number = errno;
  }
  // execve returns only on failure, so this point is reached with the error of either call. The
  // parent reads that number from the pipe.
  ssize_t ignored = ::write(error_pipe, &error_number, sizeof error_number);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

PtyReader::~PtyReader() {
  ::close(fd_);
  ::close(wake_fd_);
}

PtyRead PtyReader::read(char* buffer, size_t capacity, std::chrono::milliseconds gather) {
  pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  size_t length = 0;
  std::chrono::steady_clock::time_point gathered_by;
  // Without bytes it waits for as long as it takes. Later the time left is rounded up, so 0.4 ms
  // waits 1 ms and does not end the gathering early; it is held at 0 or more, because a negative
  // timeout would make poll wait forever.
  auto wait_ms = [&]() -> int {
    if (length == 0) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(gathered_by - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
  };
  for (;;) {
    if (::poll(watched, 2, wait_ms()) < 0) {
      if (errno == EINTR) continue;
      if (length > 0) break;
      return {PtyRead::Kind::failed, 0, os_error_text(errno)};
    }
    // The wake side is tested first, so stop() ends the read even while output keeps coming. The
    // counter is not read back, so later reads end at once too.
    if (watched[1].revents) return {PtyRead::Kind::end, 0, {}};
    // Once bytes are in hand, only what is ready now is added to them.
    if (length > 0 && !watched[0].revents) break;
    ssize_t n = ::read(fd_, buffer + length, capacity - length);
    if (n > 0) {
      // The deadline counts from the first bytes and is not pushed back by later ones. Once it has
      // passed, poll no longer waits, but output that is already there is still taken until the
      // buffer is full.
      if (length == 0) gathered_by = std::chrono::steady_clock::now() + gather;
      length += static_cast<size_t>(n);
      if (length == capacity) break;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The end or a failure comes with the next read, after these bytes.
    if (length > 0) break;
    // On Linux, a master whose terminal side has been closed everywhere reads as EIO, so that is a
    // normal end and not a failure.
    if (n == 0 || errno == EIO) return {PtyRead::Kind::end, 0, {}};
    return {PtyRead::Kind::failed, 0, os_error_text(errno)};
  }
  return {PtyRead::Kind::data, length, {}};
}

void PtyReader::stop() {
  // An eventfd takes only writes of a whole 8-byte integer.
  uint64_t one = 1;
  ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

Result<std::unique_ptr<PtyPair>> PtyPair::open(PtySize size) {
  winsize window{size.rows, size.cols, 0, 0};
  int master = -1, terminal = -1;
  if (::openpty(&master, &terminal, nullptr, nullptr, &window) != 0) return system_error(errno);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<PtyPair>(new PtyPair(master, terminal));
}

PtyPair::~PtyPair() {
  close_fd(master_fd_);
  close_fd(terminal_fd_);
}

Result<std::unique_ptr<PtyChild>> PtyChild::spawn(std::unique_ptr<PtyPair> pair, const PtyCommand& command) {
  // Checked before the fork, so a missing folder, or a path that is no folder, is answered without
  // starting a process.
  struct stat folder {};
  if (::stat(command.cwd.c_str(), &folder) != 0) return system_error(errno);
  if (!S_ISDIR(folder.st_mode)) return system_error(ENOTDIR);

  // The texts and pointer lists are built before the fork, since the child must not allocate
  // memory. execve does not search PATH, so the program has to be given as a path.
  std::vector<std::string> argv_texts{command.program};
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  auto argv = pointers_to(argv_texts);
  auto env_texts = environment_with(command.env);
  auto envp = pointers_to(env_texts);
  std::string cwd = command.cwd.string();

  int error_pipe[2];
  // Close-on-exec makes a successful execve close the child's write end, so the parent then finds
  // the pipe ended with no number in it.
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) return system_error(errno);

  // Tied to the host's life; the child's session is the group that ends with it.
  int fork_error = 0;
  pid_t pid = fork_tied_child(
      [&] {
        // login_tty: a new session with the terminal side as its controlling
        // terminal and standard streams.
        if (::login_tty(pair->terminal_fd_) != 0) {
          int error_number = errno;
          ssize_t ignored = ::write(error_pipe[1], &error_number, sizeof error_number);
          (void)ignored;
          ::_exit(127);
        }
        exec_child(cwd.c_str(), argv.data(), envp.data(), error_pipe[1]);
      },
      fork_error);
  ::close(error_pipe[1]);
  if (pid < 0) {
    ::close(error_pipe[0]);
    return system_error(fork_error);
  }
  std::unique_ptr<PtyChild> child(new PtyChild(pid, pair->master_fd_));
  // The child object owns the master now; without this reset the pair's destructor would close it.
  pair->master_fd_ = -1;
  pair.reset();  // the terminal side now lives in the child only

  // The parent's write end must be closed by now, or this read would not see the end of the pipe.
  // A child that failed is reaped before the error is returned.
  if (int child_error = exec_error(error_pipe[0])) {
    (void)child->wait();
    return system_error(child_error);
  }
  return child;
}

PtyChild::~PtyChild() {
  // A child nobody waited for is killed without grace and reaped here, so no zombie is left
  // behind.
  if (!reaped_) {
    kill(std::chrono::milliseconds(0));
    (void)wait();
  }
  close_fd(master_fd_);
}

Result<std::unique_ptr<PtyReader>> PtyChild::clone_reader() {
  // The reader closes its own duplicate, so neither object's end invalidates the other's
  // descriptor.
  int fd = ::fcntl(master_fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return system_error(errno);
  int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    // Saved first, because close may change errno.
    int error_number = errno;
    ::close(fd);
    return system_error(error_number);
  }
  return std::unique_ptr<PtyReader>(new PtyReader(fd, wake));
}

Status PtyChild::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full terminal buffer is waited out without a time limit, so this call can block until
      // the program reads its input.
      if (errno == EAGAIN) {
        pollfd writable{master_fd_, POLLOUT, 0};
        ::poll(&writable, 1, -1);
        continue;
      }
      return system_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Status PtyChild::resize(PtySize size) {
  winsize window{size.rows, size.cols, 0, 0};
  if (::ioctl(master_fd_, TIOCSWINSZ, &window) != 0) return system_error(errno);
  return ok();
}

bool PtyChild::exited_unreaped() {
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, which keeps its id reserved for the SIGKILL in kill(). With
  // WNOHANG, si_pid stays 0 while the child runs, hence the zeroed struct. ECHILD counts as
  // exited.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid != 0;
}

// Signals the whole group, whose id is the child's own as it leads its session. The wait ends
// early when the child exits, yet SIGKILL is still sent, for group members that outlived it. With
// a grace of 0 it follows SIGHUP at once. Nothing is reaped here, so wait() or try_wait() must
// follow.
void PtyChild::kill(std::chrono::milliseconds grace) {
  if (reaped_) return;
  ::kill(-pid_, SIGHUP);
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (!exited_unreaped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The child is not reaped yet, so its group id cannot have been reused.
  ::kill(-pid_, SIGKILL);
}

Result<bool> PtyChild::try_wait() {
  if (reaped_) return true;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done < 0) return system_error(errno);
  // waitpid answers 0 while the child still runs, which gives false here.
  reaped_ = done == pid_;
  return reaped_;
}

Status PtyChild::wait() {
  if (reaped_) return ok();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return system_error(errno);
  }
  reaped_ = true;
  return ok();
}

}  // namespace quirel
