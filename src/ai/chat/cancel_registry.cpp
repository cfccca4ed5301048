/*
 * Keeps one shared atomic flag per session id behind a mutex; a turn polls its own copy without
 * the lock.
 */
#include "ai/chat/cancel_registry.h"

namespace quirel {

CancelFlag AiCancelRegistry::start(const std::string& session_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  // A replaced flag lives on in the older turn's copy, but cancel() no longer reaches it.
  flags_.insert_or_assign(session_id, flag);
  return flag;
}

bool AiCancelRegistry::cancel(std::string_view session_id) {
  std::lock_guard lock(mutex_);
  auto entry = flags_.find(session_id);
  if (entry == flags_.end()) return false;
  entry->second->store(true);
  return true;
}

void AiCancelRegistry::remove(std::string_view session_id) {
  std::lock_guard lock(mutex_);
  auto entry = flags_.find(session_id);
  if (entry != flags_.end()) flags_.erase(entry);
}

}  // namespace quirel
