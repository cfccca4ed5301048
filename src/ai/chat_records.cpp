/*
 * Turns chat messages into JSON and back. Writing nests from message to tool call to function call
 * through the to_json overloads. Reading names the same fields through the JsonReader
 * specialisations, each of which passes its field list to a FieldReader and returns that reader's
 * result.
 */
#include "ai/chat_records.h"

namespace quirel {

OrderedJson to_json(const FunctionCall& call) {
  return OrderedJson{{"name", call.name}, {"arguments", call.arguments}};
}

OrderedJson to_json(const ToolCall& call) {
  // The arguments stay one string inside the nested function object, so their own quotes are
  // escaped when the whole is dumped.
  return OrderedJson{{"id", call.id}, {"type", call.type}, {"function", to_json(call.function)}};
}

OrderedJson to_json(const ChatMessage& message) {
  OrderedJson object{{"role", message.role}};
  // Tests presence, not emptiness: an empty text is still written as "" and an empty call list as
  // [], and only an unset optional drops its key.
  if (message.content) object["content"] = *message.content;
  if (message.tool_calls) {
    OrderedJson calls = OrderedJson::array();
    for (const auto& call : *message.tool_calls) calls.push_back(to_json(call));
    object["tool_calls"] = std::move(calls);
  }
  if (message.tool_call_id) object["tool_call_id"] = *message.tool_call_id;
  return object;
}

OrderedJson to_json(const std::vector<ChatMessage>& messages) {
  OrderedJson array = OrderedJson::array();
  for (const auto& message : messages) array.push_back(to_json(message));
  return array;
}

Mismatch JsonReader<FunctionCall>::read(const Json& value, FunctionCall& out) {
  return FieldReader(value, "struct FunctionCall")
      .required("name", out.name)
      .required("arguments", out.arguments)
      .result();
}

Mismatch JsonReader<ToolCall>::read(const Json& value, ToolCall& out) {
  return FieldReader(value, "struct ToolCall")
      .required("id", out.id)
      .required("type", out.type)
      .required("function", out.function)
      .result();
}

Mismatch JsonReader<ChatMessage>::read(const Json& value, ChatMessage& out) {
  return FieldReader(value, "struct ChatMessage")
      .required("role", out.role)
      .with_default("content", out.content)
      .with_default("tool_calls", out.tool_calls)
      .with_default("tool_call_id", out.tool_call_id)
      .result();
}

}  // namespace quirel
