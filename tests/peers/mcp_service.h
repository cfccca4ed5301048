// Replies of an MCP server reached over HTTP ("{base}/message", one JSON-RPC
// message per POST), for scripting an HttpResponder.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/json.h"
#include "peers/http_responder.h"

namespace quirel::peers {

// 200 application/json {"jsonrpc":"2.0","id":id,"result":result}
ScriptedReply jsonrpc_result(uint64_t id, const Json& result);
// 200 application/json {"jsonrpc":"2.0","id":id,"error":{"code","message"}}
ScriptedReply jsonrpc_error(uint64_t id, int64_t code, std::string_view message);
// The three answers of a handshake: initialize (id 1), the notification,
// tools/list (id 2) with `tools_result`.
void script_handshake(HttpResponder& server, const Json& tools_result);

}  // namespace quirel::peers
