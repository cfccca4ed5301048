/*
 * Runs posted jobs in order on one detached thread, which waits on a condition variable for jobs
 * or for the stop flag set by the destructor.
 */
#include "framework/serial_queue.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace quirel {

// Held by both the queue object and its thread, so the thread can still lock it after the queue is
// destroyed.
struct SerialQueue::Shared {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
};

namespace {

void run_jobs(std::shared_ptr<SerialQueue::Shared> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->work_ready.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
    if (shared->stopping) return;
    auto job = std::move(shared->jobs.front());
    shared->jobs.pop_front();
    // Unlocked while the job runs, so that post and the destructor never wait for a job, and a job
    // may itself post.
    lock.unlock();
    try {
      job();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "[queue] a job failed: %s\n", error.what());
    }
    job = nullptr;  // what the job holds is released before the next one waits
    lock.lock();
  }
}

}  // namespace

SerialQueue::SerialQueue() : shared_(std::make_shared<Shared>()) { std::thread(run_jobs, shared_).detach(); }

SerialQueue::~SerialQueue() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->jobs.clear();
  shared_->work_ready.notify_all();
}

void SerialQueue::post(std::function<void()> job) {
  std::lock_guard lock(shared_->mutex);
  shared_->jobs.push_back(std::move(job));
  shared_->work_ready.notify_one();
}

}  // namespace quirel
