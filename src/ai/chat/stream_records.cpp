#include "ai/chat/stream_records.h"

#include "ai/record_json.h"

namespace quirel {

Mismatch JsonReader<SseDeltaFunction>::read(const Json& value, SseDeltaFunction& out) {
  return FieldReader(value, "struct SseDeltaFunction")
      .with_default("name", out.name)
      .with_default("arguments", out.arguments)
      .result();
}

Mismatch JsonReader<SseDeltaToolCall>::read(const Json& value, SseDeltaToolCall& out) {
  return FieldReader(value, "struct SseDeltaToolCall")
      .with_default("index", out.index)
      .with_default("id", out.id)
      .with_default("type", out.type)
      .with_default("function", out.function)
      .result();
}

Mismatch JsonReader<SseDelta>::read(const Json& value, SseDelta& out) {
  return FieldReader(value, "struct SseDelta")
      .with_default("content", out.content)
      .with_default("tool_calls", out.tool_calls)
      .result();
}

Mismatch JsonReader<SseChoice>::read(const Json& value, SseChoice& out) {
  return FieldReader(value, "struct SseChoice")
      .with_default("delta", out.delta)
      .with_default("finish_reason", out.finish_reason)
      .result();
}

Mismatch JsonReader<SseChunk>::read(const Json& value, SseChunk& out) {
  return FieldReader(value, "struct SseChunk").with_default("choices", out.choices).result();
}

Result<SseChunk> parse_sse_chunk(std::string_view text) { return ai::parse_record<SseChunk>(text); }

}  // namespace quirel
