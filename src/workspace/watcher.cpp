/*
 * Watches one folder, not its subfolders, and reports its changes in batches once they have
 * settled. A reader thread turns inotify events into entries of pending_, merging repeats for the
 * same path; a debouncer thread removes paths that have been quiet for debounce_ and hands them to
 * the handler. The state both threads change is guarded by mutex_. watch_directory ends the
 * previous watch and installs a new one whose handler emits "fs-changed" for paths outside .git.
 */
#include "workspace/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/files.h"
#include "workspace/path_guard.h"

namespace quirel {

namespace fs = std::filesystem;

namespace {

// Changes of the entries and of the folder itself; IN_CLOSE_WRITE and the
// other access events are not changes.
constexpr uint32_t WATCH_MASK = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Indexed by DebouncedWatch::Kind.
constexpr const char* KIND_NAMES[] = {"create", "modify", "remove"};

// Compares whole path components, so ".git/index" is caught while ".github" and "a.git" are not.
bool under_git(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".git"; });
}

}  // namespace

void to_json(OrderedJson& json, const FsChangeEvent& event) {
  json = OrderedJson{{"path", event.path}, {"kind", event.kind}};
}

Result<std::unique_ptr<DebouncedWatch>> DebouncedWatch::create(Handler handler, std::chrono::milliseconds debounce) {
  int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return fail("Failed to create file watcher: " + os_error_text(errno));
  int wake_fd = eventfd(0, EFD_CLOEXEC);
  if (wake_fd < 0) {
    int saved = errno;
    ::close(inotify_fd);
    return fail("Failed to create file watcher: " + os_error_text(saved));
  }
  return std::unique_ptr<DebouncedWatch>(new DebouncedWatch(inotify_fd, wake_fd, std::move(handler), debounce));
}

DebouncedWatch::DebouncedWatch(int inotify_fd, int wake_fd, Handler handler, std::chrono::milliseconds debounce)
    : inotify_fd_(inotify_fd), wake_fd_(wake_fd), handler_(std::move(handler)), debounce_(debounce) {
  reader_ = std::thread([this] { read_changes(); });
  debouncer_ = std::thread([this] { deliver_settled(); });
}

// Changes still pending are dropped, and a handler call in progress is waited for. The handler
// must therefore not destroy the watch, or the debouncer would join itself. The descriptors are
// closed only after both joins, as the reader may still be polling them.
DebouncedWatch::~DebouncedWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_requested_.notify_all();
  uint64_t one = 1;
  while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  reader_.join();
  debouncer_.join();
  ::close(inotify_fd_);
  ::close(wake_fd_);
}

Status DebouncedWatch::watch(const fs::path& folder) {
  {
    std::lock_guard lock(mutex_);
    std::error_code error;
    folder_ = fs::absolute(folder, error);
    if (error) folder_ = folder;
  }
  if (inotify_add_watch(inotify_fd_, folder.c_str(), WATCH_MASK) < 0) {
    return fail("Failed to watch directory: " + os_error_text(errno));
  }
  return ok();
}

void DebouncedWatch::read_changes() {
  alignas(inotify_event) char buffer[16384];
  pollfd sources[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(sources, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (sources[1].revents != 0) return;
    ssize_t length = ::read(inotify_fd_, buffer, sizeof buffer);
    if (length <= 0) continue;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Advanced before the mask is tested, or a skipped event would be read again without end.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // An overflow or the end of the watch carries no change to report.
      if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) continue;
      Kind kind = (event->mask & IN_CREATE)                     ? Kind::Create
                  : (event->mask & (IN_DELETE | IN_DELETE_SELF)) ? Kind::Remove
                                                                 : Kind::Modify;
      fs::path folder;
      {
        // The lock ends with this block because record takes mutex_ itself.
        std::lock_guard lock(mutex_);
        folder = folder_;
      }
      // The length counts the zero bytes that pad the name, which strnlen leaves out; a length of
      // 0 means the folder itself changed.
      fs::path changed = event->len > 0 ? folder / std::string(event->name, strnlen(event->name, event->len)) : folder;
      record(path_text(changed), kind);
    }
  }
}

// Folds a change into the path's pending entry and restarts its quiet time. Create then Modify
// stays Create; Create then Remove cancels out and nothing is reported; Remove then Create becomes
// Modify. The order number stays that of the entry's first change, and deliver_settled sorts by
// it.
void DebouncedWatch::record(std::string path, Kind kind) {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  auto [entry, added] = pending_.try_emplace(std::move(path), Pending{next_order_, kind, now});
  if (added) {
    ++next_order_;
    return;
  }
  Pending& pending = entry->second;
  pending.last_change = now;
  if (pending.kind == Kind::Create && kind == Kind::Remove) {
    pending_.erase(entry);
  } else if (pending.kind == Kind::Remove && kind != Kind::Remove) {
    pending.kind = Kind::Modify;
  } else if (pending.kind != Kind::Create) {
    pending.kind = kind;
  }
}

// With a debounce of 400 ms the scan runs every 100 ms, so a path goes out roughly 400 to 500 ms
// after its last change. The wait tests stopping_ before it sleeps, so a stop requested during a
// handler call is not missed.
void DebouncedWatch::deliver_settled() {
  // Settled paths are looked for four times per debounce time.
  const auto tick = debounce_ / 4;
  std::unique_lock lock(mutex_);
  while (!stop_requested_.wait_for(lock, tick, [this] { return stopping_; })) {
    auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<uint64_t, FsChangeEvent>> settled;
    std::erase_if(pending_, [&](const auto& entry) {
      const auto& [path, pending] = entry;
      if (now - pending.last_change < debounce_) return false;
      settled.push_back({pending.order, {path, KIND_NAMES[static_cast<int>(pending.kind)]}});
      return true;
    });
    if (settled.empty()) continue;
    std::sort(settled.begin(), settled.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FsChangeEvent> changes;
    for (auto& [order, change] : settled) changes.push_back(std::move(change));
    // The handler runs unlocked, so that the reader can go on recording meanwhile.
    lock.unlock();
    handler_(changes);
    lock.lock();
  }
}

std::optional<std::string> WatcherState::watched_path() const {
  std::lock_guard lock(watched_path_mutex_);
  return watched_path_;
}

Status watch_directory(WatcherState& state, const AppHandle& app, const std::string& path) {
  // Done before the checks, so a failure below leaves nothing watched.
  unwatch_directory(state);
  std::error_code error;
  if (path.empty() || !fs::is_directory(path, error)) return fail("Not a valid directory");

  auto debouncer = DebouncedWatch::create(
      [app](const std::vector<FsChangeEvent>& changes) {
        for (const auto& change : changes) {
          if (!under_git(change.path)) app.emit("fs-changed", Json(OrderedJson(change)));
        }
      },
      state.debounce_);
  if (!debouncer) return std::move(debouncer).take_error();
  if (auto watching = (*debouncer)->watch(path); !watching) return watching;

  // Same lock order as in unwatch_directory; the opposite order could deadlock.
  std::lock_guard debouncer_lock(state.debouncer_mutex_);
  std::lock_guard path_lock(state.watched_path_mutex_);
  state.debouncer_ = std::move(debouncer).value();
  state.watched_path_ = path;
  return ok();
}

void unwatch_directory(WatcherState& state) {
  std::lock_guard debouncer_lock(state.debouncer_mutex_);
  // Destroying the watch joins its threads, so no event from it follows. The path lock is taken
  // only afterwards, which keeps watched_path from waiting on those joins.
  state.debouncer_.reset();
  std::lock_guard path_lock(state.watched_path_mutex_);
  state.watched_path_.reset();
}

}  // namespace quirel
