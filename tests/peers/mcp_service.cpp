/*
 * Wraps JSON-RPC results and errors in HTTP 200 replies, and queues the three answers that open a
 * session.
 */
#include "peers/mcp_service.h"

#include "peers/chat_service.h"

namespace quirel::peers {

ScriptedReply jsonrpc_result(uint64_t id, const Json& result) {
  return body_reply(200, dump_compact(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}), "application/json");
}

ScriptedReply jsonrpc_error(uint64_t id, int64_t code, std::string_view message) {
  Json error{{"code", code}, {"message", message}};
  return body_reply(200, dump_compact(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", error}}), "application/json");
}

void script_handshake(HttpResponder& server, const Json& tools_result) {
  // The ids are fixed, so they match only a client that numbers its requests from 1; the
  // notification carries no id and uses none up.
  server.script(jsonrpc_result(1, Json{{"protocolVersion", "2024-11-05"}, {"capabilities", Json::object()}}));
  server.script(body_reply(202, ""));
  server.script(jsonrpc_result(2, tools_result));
}

}  // namespace quirel::peers
