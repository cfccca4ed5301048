/*
 * Builds the bodies and headers of chat replies as ScriptedReply values and sends nothing itself.
 * A streamed answer goes from text pieces to delta objects to event text; that text can be cut
 * again at arbitrary bytes and handed over as separate HTTP chunks. Event boundaries and chunk
 * boundaries are thus independent, which lets a test split an event in the middle.
 */
#include "peers/chat_service.h"

namespace quirel::peers {

Json delta_chunk(std::string_view text) {
  return Json{{"choices", Json::array({Json{{"delta", Json{{"content", text}}}}})}};
}

std::string sse_event(const Json& chunk) { return "data: " + dump_compact(chunk) + "\n\n"; }

std::string sse_stream(const std::vector<Json>& chunks) {
  std::string stream;
  for (const auto& chunk : chunks) stream += sse_event(chunk);
  return stream + "data: [DONE]\n\n";
}

// Two pieces give three events: one delta for each piece, then the [DONE] marker.
std::string sse_answer(const std::vector<std::string>& pieces) {
  std::vector<Json> chunks;
  for (const auto& piece : pieces) chunks.push_back(delta_chunk(piece));
  return sse_stream(chunks);
}

// Cutting "abcdef" at {2, 4} gives "ab", "cd" and "ef": always one piece more than there are
// offsets. Offsets count bytes and may fall inside a character. They must not exceed the text's
// length, or the next substr throws.
std::vector<std::string> split_at(std::string_view text, const std::vector<size_t>& offsets) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t offset : offsets) {
    pieces.emplace_back(text.substr(start, offset - start));
    start = offset;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

ScriptedReply streamed_reply(std::vector<std::string> pieces) {
  ScriptedReply reply;
  reply.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  reply.chunks = std::move(pieces);
  reply.chunked_encoding = true;
  return reply;
}

ScriptedReply completion_reply(std::string_view content) {
  Json body{{"id", "chatcmpl-test"},
            {"object", "chat.completion"},
            {"choices", Json::array({Json{{"index", 0},
                                          {"message", Json{{"role", "assistant"}, {"content", content}}},
                                          {"finish_reason", "stop"}}})}};
  return body_reply(200, dump_compact(body), "application/json");
}

ScriptedReply body_reply(int status, std::string body, std::string content_type) {
  ScriptedReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", std::move(content_type)}};
  reply.chunks = {std::move(body)};
  return reply;
}

}  // namespace quirel::peers
