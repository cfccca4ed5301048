/*
 * Runs the health loop as a pool task that shares a small control block with its handle, through
 * which abort ends it.
 */
#include "mcp/state.h"

namespace quirel::mcp {

void HealthCheckTask::abort() {
  {
    std::lock_guard lock(control_->mutex);
    control_->aborted = true;
  }
  control_->changed.notify_all();
}

HealthCheckTask start_health_check(std::shared_ptr<SharedMcpRegistry> registry, TaskPool& tasks,
                                   std::chrono::milliseconds period) {
  auto control = std::make_shared<HealthCheckTask::Control>();
  tasks.spawn([registry, control, period] {
    std::unique_lock lock(control->mutex);
    while (!control->aborted) {
      // Released during the check, so that abort never waits for a slow reconnect.
      lock.unlock();
      registry->with([](McpRegistry& held) { held.health_check(); });
      lock.lock();
      // The period counts from the end of a check: with 30 s and a check of 5 s, checks start 35 s
      // apart.
      control->changed.wait_for(lock, period, [&] { return control->aborted; });
    }
  });
  return HealthCheckTask(std::move(control));
}

void McpState::keep_health_task(HealthCheckTask task) {
  std::lock_guard lock(health_mutex_);
  health_task_ = std::move(task);
}

std::optional<HealthCheckTask> McpState::take_health_task() {
  std::lock_guard lock(health_mutex_);
  return std::exchange(health_task_, std::nullopt);
}

}  // namespace quirel::mcp
