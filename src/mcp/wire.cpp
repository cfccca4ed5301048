/*
 * Turns outgoing JSON-RPC calls into text and incoming text into records. Incoming text passes
 * through parse_message first; names_method can then sort the parsed value, while read_response
 * goes straight on to a JsonRpcResponse. The JsonReader specialisations at the end tie each struct
 * field to its JSON key and say whether the key may be absent. Nothing here keeps state, so
 * choosing request ids and matching them to responses is up to the caller.
 */
#include "mcp/wire.h"

#include <fmt/format.h>

#include "framework/record_json.h"

namespace quirel::mcp {

std::string write_request(std::string_view method, const std::optional<Json>& params, uint64_t id) {
  // Joining the pieces by hand keeps the order jsonrpc, method, params, id, which a Json object
  // would sort by key. dump_compact supplies the quotes and escapes around the method name.
  std::string text = R"({"jsonrpc":"2.0","method":)" + dump_compact(Json(method));
  if (params) text += R"(,"params":)" + dump_compact(*params);
  // In the format string "}}" prints a single brace, so id 7 ends the text with "id":7} and closes
  // the object opened above.
  return text + fmt::format(R"(,"id":{}}})", id);
}

std::string write_notification(std::string_view method) {
  return dump_compact(Json{{"jsonrpc", "2.0"}, {"method", method}});
}

std::string write_method_not_found(const Json& id) {
  OrderedJson answer{{"jsonrpc", "2.0"},
                     {"id", OrderedJson(id)},
                     {"error", OrderedJson{{"code", -32601}, {"message", "Method not found"}}}};
  return dump_compact(answer);
}

bool names_method(const Json& message) { return message.is_object() && message.contains("method"); }

std::string JsonRpcError::text() const { return fmt::format("JSON-RPC error {}: {}", code, message); }

Result<Json> parse_message(std::string_view text) { return parse_record_json(text); }

Result<JsonRpcResponse> read_response(std::string_view text) {
  auto message = parse_message(text);
  if (!message) return std::move(message).take_error();
  return read_json_as<JsonRpcResponse>(*message);
}

Json initialize_params() {
  return Json{{"protocolVersion", kProtocolVersion},
              {"capabilities", Json::object()},
              {"clientInfo", Json{{"name", "Quirel"}, {"version", "1.0.0"}}}};
}

Json tool_call_params(std::string_view tool_name, const Json& arguments) {
  return Json{{"name", tool_name}, {"arguments", arguments}};
}

std::string McpToolResult::joined_text() const {
  std::string joined;
  bool first = true;
  for (const auto& item : content) {
    if (!item.text) continue;
    // The flag, not joined.empty(), decides on the separator, so an empty first text still counts:
    // "" and "b" give "\nb", while "a", an item without text and "b" give "a\nb".
    if (!first) joined += '\n';
    joined += *item.text;
    first = false;
  }
  return joined;
}

}  // namespace quirel::mcp

namespace quirel {

Mismatch JsonReader<mcp::JsonRpcError>::read(const Json& value, mcp::JsonRpcError& out) {
  return FieldReader(value, "struct JsonRpcError").required("code", out.code).required("message", out.message).result();
}

Mismatch JsonReader<mcp::JsonRpcResponse>::read(const Json& value, mcp::JsonRpcResponse& out) {
  // A record with neither "result" nor "error" still reads, as does one with both; telling these
  // apart is left to the caller.
  return FieldReader(value, "struct JsonRpcResponse")
      .required("jsonrpc", out.jsonrpc)
      .with_default("result", out.result)
      .with_default("error", out.error)
      .required("id", out.id)
      .result();
}

Mismatch JsonReader<mcp::McpToolDef>::read(const Json& value, mcp::McpToolDef& out) {
  return FieldReader(value, "struct McpToolDef")
      .required("name", out.name)
      .if_present("description", out.description)
      .required("inputSchema", out.input_schema)
      .result();
}

Mismatch JsonReader<mcp::McpContent>::read(const Json& value, mcp::McpContent& out) {
  return FieldReader(value, "struct McpContent").required("type", out.type).with_default("text", out.text).result();
}

Mismatch JsonReader<mcp::McpToolResult>::read(const Json& value, mcp::McpToolResult& out) {
  return FieldReader(value, "struct McpToolResult")
      .required("content", out.content)
      .with_default("isError", out.is_error)
      .result();
}

}  // namespace quirel
