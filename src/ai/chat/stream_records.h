// The records of one data line of a streamed chat-completions answer. Every
// field is optional (missing and null read as none) and unknown keys are
// ignored; a repeated key, a value of the wrong type or text that is not
// JSON makes the whole line unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json_read.h"
#include "framework/result.h"

namespace quirel {

struct SseDeltaFunction {
  std::optional<std::string> name;
  std::optional<std::string> arguments;
};

struct SseDeltaToolCall {
  std::optional<uint32_t> index;
  std::optional<std::string> id;
  std::optional<std::string> type;  // read, never used
  std::optional<SseDeltaFunction> function;
};

struct SseDelta {
  std::optional<std::string> content;
  std::optional<std::vector<SseDeltaToolCall>> tool_calls;
};

struct SseChoice {
  std::optional<SseDelta> delta;
  std::optional<std::string> finish_reason;
};

struct SseChunk {
  std::optional<std::vector<SseChoice>> choices;
};

template <>
struct JsonReader<SseDeltaFunction> {
  static Mismatch read(const Json& value, SseDeltaFunction& out);
};
template <>
struct JsonReader<SseDeltaToolCall> {
  static Mismatch read(const Json& value, SseDeltaToolCall& out);
};
template <>
struct JsonReader<SseDelta> {
  static Mismatch read(const Json& value, SseDelta& out);
};
template <>
struct JsonReader<SseChoice> {
  static Mismatch read(const Json& value, SseChoice& out);
};
template <>
struct JsonReader<SseChunk> {
  static Mismatch read(const Json& value, SseChunk& out);
};

Result<SseChunk> parse_sse_chunk(std::string_view text);

}  // namespace quirel
