// The shared runtime of asynchronous work: a growable thread pool. A task may
// block (on a child process, a socket, a long confirmation), so a new thread
// is started whenever every thread is busy; idle threads end after a while.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quirel {

class TaskPool {
 public:
  TaskPool() = default;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Waits for every queued and running task.
  ~TaskPool();

  void spawn(std::function<void()> task);

  // Blocks until no task is queued or running.
  void wait_idle();

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace quirel
