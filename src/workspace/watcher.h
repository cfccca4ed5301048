// The directory watcher: reports, as the event "fs-changed", creations,
// modifications and removals of the entries directly inside one folder (and
// of the folder itself), each path once its changes have settled for one
// second. Sub-folders are not watched, and nothing under ".git" is reported.
// inotify is read on a thread of its own and a second thread does the
// debouncing, so that events flow while the main loop is busy.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framework/app_handle.h"
#include "framework/json.h"
#include "framework/result.h"

namespace quirel {

inline constexpr std::chrono::milliseconds WATCH_DEBOUNCE{1000};

struct FsChangeEvent {
  std::string path;  // absolute; invalid UTF-8 replaced by U+FFFD
  std::string kind;  // "create", "modify" (renames included) or "remove"
};
void to_json(OrderedJson& json, const FsChangeEvent& event);

// One debounced, non-recursive inotify watch. Within the debounce time the
// changes of one path merge: a creation stays a creation, a creation that is
// removed again reports nothing, a removal followed by a new entry is a
// modification. Settled paths reach the handler, on the debounce thread, in
// the order they first changed. Destroying the watch stops both threads.
class DebouncedWatch {
 public:
  using Handler = std::function<void(const std::vector<FsChangeEvent>&)>;

  // Error: "Failed to create file watcher: {}". Tests shorten the debounce time.
  static Result<std::unique_ptr<DebouncedWatch>> create(Handler handler,
                                                        std::chrono::milliseconds debounce = WATCH_DEBOUNCE);
  ~DebouncedWatch();
  DebouncedWatch(const DebouncedWatch&) = delete;
  DebouncedWatch& operator=(const DebouncedWatch&) = delete;

  // Error: "Failed to watch directory: {}".
  Status watch(const std::filesystem::path& folder);

 private:
  enum class Kind { Create, Modify, Remove };
  struct Pending {
    uint64_t order;  // when the path first changed
    Kind kind;
    std::chrono::steady_clock::time_point last_change;
  };

  DebouncedWatch(int inotify_fd, int wake_fd, Handler handler, std::chrono::milliseconds debounce);
  void read_changes();
  void record(std::string path, Kind kind);
  void deliver_settled();

  const int inotify_fd_;
  const int wake_fd_;
  const Handler handler_;
  const std::chrono::milliseconds debounce_;
  std::mutex mutex_;
  std::condition_variable stop_requested_;
  bool stopping_ = false;
  std::filesystem::path folder_;
  std::unordered_map<std::string, Pending> pending_;
  uint64_t next_order_ = 0;
  std::thread reader_;
  std::thread debouncer_;
};

// The application-wide watcher: at most one watched folder. The slots are
// always locked debouncer first, then watched path.
class WatcherState {
 public:
  // Tests shorten the debounce time of the watches it makes.
  explicit WatcherState(std::chrono::milliseconds debounce = WATCH_DEBOUNCE) : debounce_(debounce) {}
  std::optional<std::string> watched_path() const;

 private:
  friend Status watch_directory(WatcherState& state, const AppHandle& app, const std::string& path);
  friend void unwatch_directory(WatcherState& state);

  const std::chrono::milliseconds debounce_;
  std::mutex debouncer_mutex_;
  std::unique_ptr<DebouncedWatch> debouncer_;
  mutable std::mutex watched_path_mutex_;
  std::optional<std::string> watched_path_;
};

// Replaces any current watch with one on `path` (links followed). A failure
// leaves no watch at all. Errors: "Not a valid directory", and those of
// DebouncedWatch.
Status watch_directory(WatcherState& state, const AppHandle& app, const std::string& path);

// Ends the watch, if there is one.
void unwatch_directory(WatcherState& state);

}  // namespace quirel
