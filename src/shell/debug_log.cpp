/*
 * Keeps recent log entries in memory behind one mutex, which push, clear and entries each take, so
 * any thread may log or read.
 */
#include "shell/debug_log.h"

#include "framework/clock.h"

namespace quirel {

OrderedJson to_json(const LogEntry& entry) {
  return OrderedJson{{"timestamp", entry.timestamp},
                     {"level", entry.level},
                     {"module", entry.module},
                     {"message", entry.message}};
}

void LogBuffer::push(std::string level, std::string module, std::string message) {
  // The time is read under the lock too, so entries stand in the order they were stamped.
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.push_back({format_utc(now(), "%H:%M:%S%.3f"), std::move(level), std::move(module), std::move(message)});
}

void LogBuffer::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::vector<LogEntry> LogBuffer::entries() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, which the caller can walk without the lock.
  return {entries_.begin(), entries_.end()};
}

LogBuffer& debug_log() {
  // Never destroyed: threads still at work while the process exits log into it.
  static auto* buffer = new LogBuffer;
  return *buffer;
}

}  // namespace quirel
