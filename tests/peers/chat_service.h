// Replies of an OpenAI-compatible chat-completions service, for scripting an
// HttpResponder: streamed answers as server-sent events cut at chosen byte
// boundaries, plain JSON completions, and any status with any body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "peers/http_responder.h"

namespace quirel::peers {

// {"choices":[{"delta":{"content":text}}]}
Json delta_chunk(std::string_view text);
// "data: {compact json}\n\n"
std::string sse_event(const Json& chunk);
// One event per chunk, then "data: [DONE]\n\n".
std::string sse_stream(const std::vector<Json>& chunks);
// The stream of an answer made of these text pieces.
std::string sse_answer(const std::vector<std::string>& pieces);

// Cuts `text` at the given byte offsets (ascending); the pieces join back
// into `text`.
std::vector<std::string> split_at(std::string_view text, const std::vector<size_t>& offsets);

// 200 "text/event-stream", chunked encoding, one HTTP chunk per piece.
ScriptedReply streamed_reply(std::vector<std::string> pieces);
// 200 application/json {"choices":[{"message":{"role":"assistant","content":content}}]}
ScriptedReply completion_reply(std::string_view content);
// Any status with any body, sent with `content_type` (charset included).
ScriptedReply body_reply(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");

}  // namespace quirel::peers
