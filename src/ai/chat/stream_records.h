// The records of one data line of a streamed chat-completions answer. Every
// field is optional (missing and null read as none) and unknown keys are
// ignored; a key repeated in any object of the line, a value of the wrong
// type or text that is not one JSON value makes the whole line unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Read in one pass without building a JSON value: every line of an answer
// goes through here. Nothing when the line is unreadable.
std::optional<SseChunk> parse_sse_chunk(std::string_view text);

}  // namespace quirel
