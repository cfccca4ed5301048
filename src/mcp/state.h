// The application-wide MCP state: the one registry behind its one lock,
// shared with the background tasks, and the handle of the health loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "framework/task_pool.h"
#include "mcp/registry.h"

namespace quirel::mcp {

// Every MCP operation holds the lock for its whole duration, process starts
// and reply waits included, so operations never overlap.
class SharedMcpRegistry {
 public:
  explicit SharedMcpRegistry(McpRegistry registry) : registry_(std::move(registry)) {}

  template <class Work>
  decltype(auto) with(Work&& work) {
    std::lock_guard lock(mutex_);
    return std::forward<Work>(work)(registry_);
  }

 private:
  std::mutex mutex_;
  McpRegistry registry_;
};

// The handle of a running health loop; dropping it leaves the loop running.
class HealthCheckTask {
 public:
  // The loop makes no further check; one in progress finishes.
  void abort();

 private:
  struct Control {
    std::mutex mutex;
    std::condition_variable changed;
    bool aborted = false;
  };
  explicit HealthCheckTask(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  friend HealthCheckTask start_health_check(std::shared_ptr<SharedMcpRegistry>, TaskPool&, std::chrono::milliseconds);

  std::shared_ptr<Control> control_;
};

inline constexpr auto kHealthCheckPeriod = std::chrono::seconds(30);

// Runs the health check under the lock at once and then every period.
HealthCheckTask start_health_check(std::shared_ptr<SharedMcpRegistry> registry, TaskPool& tasks,
                                   std::chrono::milliseconds period = kHealthCheckPeriod);

class McpState {
 public:
  explicit McpState(McpRegistry registry) : registry(std::make_shared<SharedMcpRegistry>(std::move(registry))) {}

  std::shared_ptr<SharedMcpRegistry> registry;

  // A handle already kept is dropped without stopping its loop.
  void keep_health_task(HealthCheckTask task);
  std::optional<HealthCheckTask> take_health_task();

 private:
  std::mutex health_mutex_;
  std::optional<HealthCheckTask> health_task_;
};

}  // namespace quirel::mcp
