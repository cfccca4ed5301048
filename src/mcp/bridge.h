// The tools of MCP servers as tools of the assistant: one bridge per listed
// tool, which hands the model's call to the MCP registry and turns the
// server's answer into a tool result.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "ai/tool_registry/registry.h"
#include "mcp/state.h"

namespace quirel::mcp {

// "mcp__{server}__{tool}" reduced to what chat services accept as a function
// name: only [A-Za-z0-9_-], at most 64 bytes, none of the names in `taken`.
// A name that already fits is kept as it is; any other gets a short digest
// of the server id and tool name so that different tools stay apart.
std::string bridge_tool_name(std::string_view server_id, std::string_view tool_name, const std::set<std::string>& taken);

class McpBridgeTool final : public ToolPlugin {
 public:
  McpBridgeTool(std::string name, std::string server_id, std::string tool_name, std::string description,
                Json input_schema);

  std::string name() const override { return name_; }
  std::string description() const override { return description_; }
  Json input_schema() const override { return input_schema_; }
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;

  const std::string& server_id() const { return server_id_; }
  const std::string& tool_name() const { return tool_name_; }

 private:
  std::string name_;
  std::string server_id_;  // the server and tool are addressed as they are,
  std::string tool_name_;  // whatever the bridge's name became
  std::string description_;
  Json input_schema_;
};

// The assistant's tool set after this: the built-in tools and one bridge for
// each tool of each connected server. The two locks are never held at once.
void sync_mcp_tools(ToolRegistry& tools, SharedMcpRegistry& registry);

}  // namespace quirel::mcp
