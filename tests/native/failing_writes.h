// Failures of writes that hold for the superuser too, whom read-only
// permissions do not stop: a full disk (FileSizeLimit) and acting as a user
// without privileges (AsUnprivilegedUser).
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quirel::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Without this the kernel ends the process instead of failing the write.
    saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_handler_;
};

// While this lives, a process running as root acts as "nobody", to whom
// `folder` and everything in it then belong, so that file permissions apply;
// any other process is left as it is.
class AsUnprivilegedUser {
 public:
  explicit AsUnprivilegedUser(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return;
    give_to_nobody(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) give_to_nobody(entry.path());
    active_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
  }
  ~AsUnprivilegedUser() {
    if (!active_) return;
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  static void give_to_nobody(const std::filesystem::path& path) { (void)::lchown(path.c_str(), kNobody, kNobody); }
  bool active_ = false;
};

}  // namespace quirel::testing
