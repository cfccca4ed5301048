// The chat-completions message form shared by the chat turn, transcripts,
// distillation and context trimming. Written keys keep the declaration
// order; absent optional fields are left out, never written as null.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/json_read.h"

namespace quirel {

struct FunctionCall {
  std::string name;       // the tool's registered name
  std::string arguments;  // JSON text, parsed only when the tool runs
};

struct ToolCall {
  std::string id;
  std::string type;  // "function"
  FunctionCall function;
};

struct ChatMessage {
  std::string role;  // "system", "user", "assistant", "tool"; any text is read
  std::optional<std::string> content;
  std::optional<std::vector<ToolCall>> tool_calls;
  std::optional<std::string> tool_call_id;
};

OrderedJson to_json(const FunctionCall& call);
OrderedJson to_json(const ToolCall& call);
OrderedJson to_json(const ChatMessage& message);
OrderedJson to_json(const std::vector<ChatMessage>& messages);

template <>
struct JsonReader<FunctionCall> {
  static Mismatch read(const Json& value, FunctionCall& out);
};
template <>
struct JsonReader<ToolCall> {
  static Mismatch read(const Json& value, ToolCall& out);
};
template <>
struct JsonReader<ChatMessage> {
  static Mismatch read(const Json& value, ChatMessage& out);
};

}  // namespace quirel
