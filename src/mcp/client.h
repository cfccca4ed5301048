// One connected MCP server: its transport, the tools it listed at the last
// handshake and the configuration it was made from. A tool call on a stdio
// server whose process has died restarts the process once and repeats the
// call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"
#include "mcp/config.h"
#include "mcp/transport.h"
#include "mcp/wire.h"

namespace quirel::mcp {

class McpClient {
 public:
  // Opens the transport, runs the handshake and lists the tools; a failed
  // step drops the transport (killing a started child).
  static Result<std::unique_ptr<McpClient>> connect(const McpServerConfig& config, McpLimits limits = {});

  Result<McpToolResult> call_tool(const std::string& tool_name, const Json& arguments);
  // Kills a child process and waits for it; the client stays valid.
  void disconnect();
  bool is_alive() { return transport_->is_alive(); }

  const std::vector<McpToolDef>& tools() const { return tools_; }
  const McpServerConfig& config() const { return config_; }

 private:
  McpClient(std::unique_ptr<McpTransport> transport, std::vector<McpToolDef> tools, McpServerConfig config,
            McpLimits limits);
  Status reconnect();

  std::unique_ptr<McpTransport> transport_;
  std::vector<McpToolDef> tools_;
  McpServerConfig config_;
  McpLimits limits_;
};

}  // namespace quirel::mcp
