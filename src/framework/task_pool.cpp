/*
 * Runs tasks on detached threads that grow with demand and end after a spell without work. One
 * mutex guards the queue and the counters, and it is released while a task runs.
 */
#include "framework/task_pool.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace quirel {

namespace {
constexpr auto kIdleLifetime = std::chrono::seconds(30);
}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
  stopping_ = true;
  work_ready_.notify_all();
  // The detached workers use this object's members, so it must outlive the last of them.
  all_done_.wait(lock, [&] { return threads_ == 0; });
}

void TaskPool::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // An idle thread that was notified counts as idle until it wakes. With one idle thread and two
  // queued tasks, 1 < 2 starts another.
  if (idle_ >= queue_.size()) {
    work_ready_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { worker(); }).detach();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void TaskPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool woke = work_ready_.wait_for(lock, kIdleLifetime, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woke || queue_.empty()) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "[task] a task failed: %s\n", error.what());
    }
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) all_done_.notify_all();
  }
  --threads_;
  all_done_.notify_all();
}

}  // namespace quirel
