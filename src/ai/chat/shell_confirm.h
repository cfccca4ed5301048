// The user's consent to a risky shell command. At most one request is
// pending: a new one replaces (and so closes) the one still waiting. Each
// request has an id that travels in the "shell-confirm" event
// {command, request_id}; an answer is delivered only to the pending request
// of that id, so a late or stray click never approves a command other than
// the one it was shown.
#pragma once

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app_handle.h"
#include "framework/result.h"

namespace quirel {

inline constexpr std::chrono::milliseconds kShellConfirmLimit{60000};

class ShellConfirmState {
 public:
  struct Request {
    std::string id;
    std::future<bool> answer;  // broken when the request is replaced
  };

  // A new pending request, closing the one still pending.
  Request open();
  // Sends `approved` to the pending request when its id is `request_id`
  // and leaves nothing pending; any other answer changes nothing.
  void respond(std::string_view request_id, bool approved);
  // Removes the pending request if it is still `request_id`.
  void withdraw(std::string_view request_id);

 private:
  struct Pending {
    std::string id;
    std::promise<bool> answer;
  };
  std::mutex mutex_;
  std::optional<Pending> pending_;
};

// Asks the user through "shell-confirm" and waits at most `limit`. Errors:
// "Command denied by user.", "Confirmation channel closed unexpectedly."
// (replaced by a newer request), "Command confirmation timed out (60s).
// Command not executed.".
Status ask_shell_consent(const AppHandle& app, std::string_view command,
                         std::chrono::milliseconds limit = kShellConfirmLimit);

}  // namespace quirel
