// One configured MCP server, as mcp-servers.json and the settings page hold
// it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/json_read.h"

namespace quirel::mcp {

enum class McpTransportType { stdio, http };

// "stdio" or "http"
std::string transport_name(McpTransportType type);

struct McpServerConfig {
  std::string id;
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool enabled = true;
  McpTransportType transport = McpTransportType::stdio;
  std::optional<std::string> url;
};

// All eight keys in their order; url null when absent.
OrderedJson to_json(const McpServerConfig& config);

}  // namespace quirel::mcp

namespace quirel {

template <>
struct JsonReader<mcp::McpTransportType> {
  static Mismatch read(const Json& value, mcp::McpTransportType& out);
};
// Only id and name are required; a key that is present must hold its type,
// and only url may be null.
template <>
struct JsonReader<mcp::McpServerConfig> {
  static Mismatch read(const Json& value, mcp::McpServerConfig& out);
};

}  // namespace quirel
