// The JSON-RPC 2.0 messages and tool records that cross the wire to an MCP
// server. Requests are written as compact one-line text; responses and tool
// records are read strictly: a missing required key or a key given twice
// refuses the record, unknown keys are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/json_read.h"
#include "framework/result.h"

namespace quirel::mcp {

inline constexpr std::string_view kProtocolVersion = "2024-11-05";

// {"jsonrpc":"2.0","method":...,"params":...,"id":N}; no "params" key at
// all when absent.
std::string write_request(std::string_view method, const std::optional<Json>& params, uint64_t id);
// {"jsonrpc":"2.0","method":...}
std::string write_notification(std::string_view method);
// The answer to a request of the server's own, which this client serves
// none of: error -32601 with the request's id as it came.
std::string write_method_not_found(const Json& id);

// A message that names a method is the server's own notification or
// request, never the response being waited for.
bool names_method(const Json& message);

struct JsonRpcError {
  int64_t code = 0;
  std::string message;
  // "JSON-RPC error {code}: {message}"
  std::string text() const;
};

struct JsonRpcResponse {
  std::string jsonrpc;
  std::optional<Json> result;  // null reads as absent
  std::optional<JsonRpcError> error;
  uint64_t id = 0;
};

// One response from its text (a stdio line or an HTTP body).
Result<JsonRpcResponse> read_response(std::string_view text);
// The whole text as one JSON value in which no object repeats a key.
Result<Json> parse_message(std::string_view text);

// {"capabilities":{},"clientInfo":{"name":"Quirel","version":"1.0.0"},"protocolVersion":"2024-11-05"}
Json initialize_params();
// {"arguments":...,"name":...}
Json tool_call_params(std::string_view tool_name, const Json& arguments);

struct McpToolDef {
  std::string name;
  std::string description;  // "" when the server gives none
  Json input_schema;        // as the server sent it, null included
};

struct McpContent {
  std::string type;
  std::optional<std::string> text;
};

struct McpToolResult {
  std::vector<McpContent> content;
  std::optional<bool> is_error;

  // The texts of the items that have one, joined with line feeds.
  std::string joined_text() const;
  bool flagged_error() const { return is_error.value_or(false); }
};

}  // namespace quirel::mcp

namespace quirel {

template <>
struct JsonReader<mcp::JsonRpcError> {
  static Mismatch read(const Json& value, mcp::JsonRpcError& out);
};
template <>
struct JsonReader<mcp::JsonRpcResponse> {
  static Mismatch read(const Json& value, mcp::JsonRpcResponse& out);
};
template <>
struct JsonReader<mcp::McpToolDef> {
  static Mismatch read(const Json& value, mcp::McpToolDef& out);
};
template <>
struct JsonReader<mcp::McpContent> {
  static Mismatch read(const Json& value, mcp::McpContent& out);
};
template <>
struct JsonReader<mcp::McpToolResult> {
  static Mismatch read(const Json& value, mcp::McpToolResult& out);
};

}  // namespace quirel
