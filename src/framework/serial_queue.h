// Work run one job after another, in the order posted, on one thread of its
// own. The thread is left to end with the process: a job may block for long
// (a push to a remote that never answers), and the exit never waits for it.
#pragma once

#include <functional>
#include <memory>

namespace quirel {

class SerialQueue {
 public:
  SerialQueue();
  // Jobs still queued are dropped; the one running finishes on its own.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> job);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quirel
