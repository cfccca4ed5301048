/*
 * Presents the tools of MCP servers as assistant tools. sync_mcp_tools lists them from the MCP
 * registry, gives each a unique name through bridge_tool_name and registers a McpBridgeTool under
 * it. When such a tool is executed, it calls the server through the shared registry, using the
 * original server id and tool name rather than the reduced one.
 */
#include "mcp/bridge.h"

#include "framework/ids.h"
#include "framework/utf8.h"

namespace quirel::mcp {

namespace {

constexpr size_t kNameLimit = 64;
constexpr size_t kDigestLength = 8;

bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Every other character (a whole UTF-8 sequence) becomes one "_".
std::string reduce(std::string_view name) {
  std::string reduced;
  for (size_t at = 0; at < name.size(); ++at) {
    char c = name[at];
    if (allowed(c)) {
      reduced += c;
    } else if (!is_utf8_continuation(c)) {
      // The lead byte of a multi-byte character adds the "_" and its continuation bytes add
      // nothing, so "é" gives one "_", not two.
      reduced += '_';
    }
  }
  return reduced;
}

bool fits(std::string_view name) {
  if (name.size() > kNameLimit) return false;
  for (char c : name) {
    if (!allowed(c)) return false;
  }
  return true;
}

}  // namespace

std::string bridge_tool_name(std::string_view server_id, std::string_view tool_name, const std::set<std::string>& taken) {
  std::string literal = std::string(kMcpToolPrefix) + std::string(server_id) + "__" + std::string(tool_name);
  // Different pairs can join to the same text: server "a" with tool "b__c" and server "a__b" with
  // tool "c" both end in "a__b__c". The second one finds the name taken and goes on to the digest.
  if (fits(literal) && !taken.count(literal)) return literal;
  // The zero byte marks where the server id ends; without it "ab" with "c" and "a" with "bc" would
  // have the same digest.
  std::string digest = sha256_hex(std::string(server_id) + '\0' + std::string(tool_name)).substr(0, kDigestLength);
  // At most 55 bytes of the reduced name and a "_" make 56, which leaves 8 for the digest within
  // the limit of 64.
  std::string stem = reduce(literal).substr(0, kNameLimit - kDigestLength - 1) + "_";
  std::string name = stem + digest;
  for (int extra = 2; taken.count(name); ++extra) {
    std::string suffix = digest + "-" + std::to_string(extra);
    // The stem is cut again to make room for the counter: with "-2" the suffix has 10 bytes, so at
    // most 54 of the stem remain.
    name = stem.substr(0, kNameLimit - suffix.size()) + suffix;
  }
  return name;
}

McpBridgeTool::McpBridgeTool(std::string name, std::string server_id, std::string tool_name, std::string description,
                             Json input_schema)
    : name_(std::move(name)),
      server_id_(std::move(server_id)),
      tool_name_(std::move(tool_name)),
      description_(std::move(description)),
      input_schema_(std::move(input_schema)) {}

ToolOutcome McpBridgeTool::execute(Json arguments, const ToolContext& context) const {
  // Only missing MCP state is a ToolError. A failed call or an error reported by the server comes
  // back as a ToolResult with its flag set and the reason in its text.
  if (!context.app.states().has<McpState>()) {
    return ToolError{ToolError::Kind::ExecutionFailed, "MCP state not available"};
  }
  auto outcome = context.app.state<McpState>().registry->with(
      [&](McpRegistry& registry) { return registry.call_tool(server_id_, tool_name_, arguments); });
  if (!outcome) return ToolResult{"MCP tool call failed: " + outcome.error(), true};
  auto text = outcome->joined_text();
  if (outcome->flagged_error()) return ToolResult{"MCP tool error: " + text, true};
  return ToolResult{std::move(text), false};
}

void sync_mcp_tools(ToolRegistry& tools, SharedMcpRegistry& registry) {
  // The old bridges go first, so tools that are no longer listed disappear and a repeated sync
  // does not meet its own earlier names.
  tools.remove_by_prefix(kMcpToolPrefix);
  auto listed = registry.with([](McpRegistry& held) { return held.all_tools(); });
  std::set<std::string> taken;
  for (auto& [server_id, tool] : listed) {
    auto name = bridge_tool_name(server_id, tool.name, taken);
    taken.insert(name);
    tools.register_tool(std::make_shared<McpBridgeTool>(std::move(name), server_id, std::move(tool.name),
                                                        std::move(tool.description), std::move(tool.input_schema)));
  }
}

}  // namespace quirel::mcp
