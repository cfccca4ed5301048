/*
 * Packs what happens in a chat turn into events on the app handle: tool events become compact JSON
 * text first and go out through stream, while a skill change is emitted directly under its own
 * event name.
 */
#include "ai/chat/turn_events.h"

namespace quirel {

void TurnEvents::tool_call(const ToolCall& call) const {
  // The object travels as text inside content, so a receiver has to parse content once more to
  // reach the id.
  stream("tool_call",
         dump_compact(OrderedJson{{"arguments", call.function.arguments}, {"id", call.id}, {"name", call.function.name}}));
}

void TurnEvents::tool_result(const ToolCall& call, std::string_view result) const {
  stream("tool_result", dump_compact(OrderedJson{{"id", call.id}, {"name", call.function.name}, {"result", result}}));
}

void TurnEvents::skill_changed(std::string_view skill_id, std::string_view skill_name) const {
  app_.emit("skill-changed", Json{{"session_id", session_id_}, {"skill_id", skill_id}, {"skill_name", skill_name}});
}

void TurnEvents::stream(std::string_view event_type, std::string_view content) const {
  app_.emit("ai-stream", Json{{"session_id", session_id_}, {"event_type", event_type}, {"content", content}});
}

}  // namespace quirel
