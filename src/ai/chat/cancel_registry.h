// Cancellation of running chat turns: one shared flag per chat session id.
// A turn stores a new, clear flag when it starts (replacing one of the same
// session) and removes the session's entry when it ends, whatever flag the
// entry then holds. The turn looks at its flag at the start of every round,
// at every block of the answer, while the service is silent and before
// every tool call; a running tool is not interrupted.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quirel {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class AiCancelRegistry {
 public:
  // A new, clear flag stored under `session_id`.
  CancelFlag start(const std::string& session_id);
  // Raises the session's flag; false when no turn of that session runs.
  bool cancel(std::string_view session_id);
  void remove(std::string_view session_id);

 private:
  std::mutex mutex_;
  std::map<std::string, CancelFlag, std::less<>> flags_;
};

// Held by a turn from the moment its flag is stored; removes the session's
// entry at every ending of the turn.
class CancelGuard {
 public:
  CancelGuard(AiCancelRegistry& registry, std::string session_id)
      : registry_(registry), session_id_(std::move(session_id)) {}
  ~CancelGuard() { registry_.remove(session_id_); }
  CancelGuard(const CancelGuard&) = delete;
  CancelGuard& operator=(const CancelGuard&) = delete;

 private:
  AiCancelRegistry& registry_;
  std::string session_id_;
};

}  // namespace quirel
