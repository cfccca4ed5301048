// The events one chat turn sends to the interface: "ai-stream" with
// {session_id, event_type, content} and "skill-changed" with {session_id,
// skill_id, skill_name}. A failed emission is ignored.
#pragma once

#include <string>
#include <string_view>

#include "ai/chat_records.h"
#include "framework/app_handle.h"

namespace quirel {

class TurnEvents {
 public:
  TurnEvents(AppHandle app, std::string session_id) : app_(std::move(app)), session_id_(std::move(session_id)) {}

  void delta(std::string_view text) const { stream("delta", text); }
  // Compact {"arguments", "id", "name"}, the arguments as a JSON string.
  void tool_call(const ToolCall& call) const;
  // Compact {"id", "name", "result"}.
  void tool_result(const ToolCall& call, std::string_view result) const;
  // The last event of a turn that did not fail; empty when it was
  // cancelled or stopped at its round limit.
  void done(std::string_view text) const { stream("done", text); }
  // The last event of a turn whose request or stream failed.
  void error(std::string_view text) const { stream("error", text); }
  void skill_changed(std::string_view skill_id, std::string_view skill_name) const;

  const std::string& session_id() const { return session_id_; }

 private:
  void stream(std::string_view event_type, std::string_view content) const;

  AppHandle app_;
  std::string session_id_;
};

}  // namespace quirel
