// The in-memory debug log: one ring of the newest 500 entries for the whole
// process, read by the interface's debug console. Nothing reaches the disk.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "framework/json.h"

namespace quirel {

struct LogEntry {
  std::string timestamp;  // UTC "%H:%M:%S%.3f"
  std::string level;
  std::string module;
  std::string message;
};

OrderedJson to_json(const LogEntry& entry);

class LogBuffer {
 public:
  static constexpr size_t kCapacity = 500;

  void push(std::string level, std::string module, std::string message);
  void clear();
  std::vector<LogEntry> entries() const;

 private:
  mutable std::mutex mutex_;
  std::deque<LogEntry> entries_;
};

// The one buffer of the process.
LogBuffer& debug_log();

}  // namespace quirel
