/*
 * Connects to an MCP server and calls its tools. Both connect and reconnect go through
 * open_and_greet, which opens the configured transport and runs the handshake before handing back
 * the transport and its tool list. A client therefore exists only after a completed handshake.
 * call_tool sends through the current transport and falls back on reconnect when a request fails
 * and the transport is no longer alive.
 */
#include "mcp/client.h"

namespace quirel::mcp {

namespace {

Result<std::unique_ptr<McpTransport>> open_transport(const McpServerConfig& config) {
  if (config.transport == McpTransportType::http) {
    // The URL is optional in the configuration, so its absence shows up only here, when an http
    // server is opened.
    if (!config.url) return fail("HTTP transport requires a URL");
    return std::unique_ptr<McpTransport>(std::make_unique<HttpTransport>(*config.url));
  }
  auto started = StdioTransport::start(config.command, config.args, config.env);
  if (!started) return std::move(started).take_error();
  return std::unique_ptr<McpTransport>(std::move(started).value());
}

// initialize, notifications/initialized, tools/list. Whatever the server
// reports of itself is accepted; an unreadable tool list is an empty one.
Result<std::vector<McpToolDef>> handshake(McpTransport& transport, std::chrono::milliseconds limit) {
  // The order is the protocol's: the server is told that initialization is finished only after it
  // has answered, and tools are asked for after that. The limit applies to each step separately,
  // so a handshake can take about three times as long.
  if (auto initialized = transport.send_request("initialize", initialize_params(), limit); !initialized) {
    return std::move(initialized).take_error();
  }
  if (auto noted = transport.send_notification("notifications/initialized", limit); !noted) {
    return std::move(noted).take_error();
  }
  auto listed = transport.send_request("tools/list", Json::object(), limit);
  if (!listed) return std::move(listed).take_error();
  if (!listed->is_object() || !listed->contains("tools")) return std::vector<McpToolDef>{};
  return read_json_as<std::vector<McpToolDef>>(listed->at("tools")).value_or(std::vector<McpToolDef>{});
}

// `tools` is written only on success. On a failed handshake the local unique_ptr destroys the
// transport on return.
Result<std::unique_ptr<McpTransport>> open_and_greet(const McpServerConfig& config, McpLimits limits,
                                                     std::vector<McpToolDef>& tools) {
  auto transport = open_transport(config);
  if (!transport) return transport;
  auto listed = handshake(**transport, limits.greeting);
  if (!listed) return std::move(listed).take_error();
  tools = std::move(listed).value();
  return transport;
}

McpToolResult result_from(const Json& value) {
  auto read = read_json_as<McpToolResult>(value);
  if (read) return std::move(read).value();
  // An answer that does not have the expected shape is not lost: its compact JSON becomes a single
  // text item, with the error flag left unset.
  return McpToolResult{{McpContent{"text", dump_compact(value)}}, std::nullopt};
}

}  // namespace

Result<std::unique_ptr<McpClient>> McpClient::connect(const McpServerConfig& config, McpLimits limits) {
  std::vector<McpToolDef> tools;
  auto transport = open_and_greet(config, limits, tools);
  if (!transport) return std::move(transport).take_error();
  return std::unique_ptr<McpClient>(new McpClient(std::move(transport).value(), std::move(tools), config, limits));
}

McpClient::McpClient(std::unique_ptr<McpTransport> transport, std::vector<McpToolDef> tools, McpServerConfig config,
                     McpLimits limits)
    : transport_(std::move(transport)), tools_(std::move(tools)), config_(std::move(config)), limits_(limits) {}

// Sends the request at most twice. The parameters are built once, so the repeat carries the same
// tool name and arguments, and a second failure is returned as it is.
Result<McpToolResult> McpClient::call_tool(const std::string& tool_name, const Json& arguments) {
  auto params = tool_call_params(tool_name, arguments);
  auto called = transport_->send_request("tools/call", params, limits_.reply);
  if (!called) {
    // A slow reply, an unreadable one or an error answer from a process
    // that still runs never leads to a restart.
    if (transport_->is_alive()) return std::move(called).take_error();
    // If the restart fails, the caller gets the restart's error instead of that of the first call.
    if (auto restarted = reconnect(); !restarted) return std::move(restarted).take_error();
    called = transport_->send_request("tools/call", params, limits_.reply);
    if (!called) return std::move(called).take_error();
  }
  return result_from(*called);
}

Status McpClient::reconnect() {
  // The old transport is shut down before a new one is opened, so two processes for this server do
  // not run side by side.
  transport_->disconnect();
  std::vector<McpToolDef> tools;
  auto transport = open_and_greet(config_, limits_, tools);
  if (!transport) return std::move(transport).take_error();
  // Transport and tools are replaced together, and only after a full handshake. After a failed one
  // transport_ still holds the disconnected object, never null, so later calls have something to
  // act on.
  transport_ = std::move(transport).value();
  tools_ = std::move(tools);
  return ok();
}

void McpClient::disconnect() { transport_->disconnect(); }

}  // namespace quirel::mcp
