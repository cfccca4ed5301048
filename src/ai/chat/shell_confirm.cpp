/*
 * Puts a risky shell command to the user and blocks the calling thread until an answer, the time
 * limit or a newer request ends the wait. The one pending promise is the shared state:
 * ask_shell_consent waits on its future while respond, on another thread, fulfils it. The mutex
 * guards only the swap of the pending entry.
 */
#include "ai/chat/shell_confirm.h"

#include "framework/ids.h"

namespace quirel {

ShellConfirmState::Request ShellConfirmState::open() {
  Pending pending{random_uuid_v4(), std::promise<bool>()};
  Request request{pending.id, pending.answer.get_future()};
  // Declared outside the lock's scope, so the old promise is destroyed after the mutex is
  // released; that breaks the older request's future and wakes its waiter.
  std::optional<Pending> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(pending_, std::move(pending));
  }
  return request;
}

void ShellConfirmState::respond(std::string_view request_id, bool approved) {
  std::optional<Pending> answered;
  {
    std::lock_guard lock(mutex_);
    if (!pending_ || pending_->id != request_id) return;
    answered = std::exchange(pending_, std::nullopt);
  }
  answered->answer.set_value(approved);
}

void ShellConfirmState::withdraw(std::string_view request_id) {
  std::optional<Pending> withdrawn;
  std::lock_guard lock(mutex_);
  if (pending_ && pending_->id == request_id) withdrawn = std::exchange(pending_, std::nullopt);
}

Status ask_shell_consent(const AppHandle& app, std::string_view command, std::chrono::milliseconds limit) {
  auto& state = app.state<ShellConfirmState>();
  auto request = state.open();
  app.emit("shell-confirm", Json{{"command", command}, {"request_id", request.id}});
  if (request.answer.wait_for(limit) != std::future_status::ready) {
    state.withdraw(request.id);
    return fail("Command confirmation timed out (60s). Command not executed.");
  }
  try {
    if (!request.answer.get()) return fail("Command denied by user.");
  } catch (const std::future_error&) {
    return fail("Confirmation channel closed unexpectedly.");
  }
  return ok();
}

}  // namespace quirel
