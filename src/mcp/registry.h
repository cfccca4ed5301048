// Everything the host knows about MCP servers: the configured servers in
// file order, the connected clients by id, the last connection error and
// the last contact per server, and the newest 100 tool calls. One registry
// exists per process and every operation runs under its one lock (McpState).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/json.h"
#include "mcp/client.h"
#include "mcp/config_file.h"

namespace quirel::mcp {

struct McpToolCallLog {
  uint64_t timestamp = 0;  // Unix seconds when the call ended
  std::string server_id;
  std::string tool_name;
  std::string arguments;  // compact JSON, cut to 2000 bytes
  std::string result;     // the result's texts cut to 2000 bytes, or the error text whole
  uint64_t duration_ms = 0;
  bool is_error = false;
};

struct McpServerStatus {
  std::string id;
  std::string name;
  bool connected = false;
  size_t tool_count = 0;
  std::optional<std::string> error;
  std::string transport;
  std::optional<uint64_t> last_seen;
};

struct McpToolInfo {
  std::string server_id;
  std::string server_name;
  std::string name;
  std::string description;
  Json input_schema;
};

OrderedJson to_json(const McpToolCallLog& entry);
OrderedJson to_json(const McpServerStatus& status);
OrderedJson to_json(const McpToolInfo& info);

inline constexpr size_t kToolLogCapacity = 100;
inline constexpr size_t kToolLogTextLimit = 2000;

class McpRegistry {
 public:
  // The configurations from the file; nothing connected yet. The stored
  // environment values are fetched at the first connection or save, off
  // the main thread.
  explicit McpRegistry(McpConfigFile file, McpLimits limits = {});

  void save_configs();
  Status connect_server(const std::string& id);
  void connect_all_enabled();
  // Replaces a configuration of the same id and moves it to the end; saved
  // even when connecting it fails.
  Status add_server(McpServerConfig config);
  Status restart_server(const std::string& id);
  // Stops its process, forgets the configuration, its error and last contact.
  void remove_server(const std::string& id);

  // (server id, tool) for every tool of every connected client.
  std::vector<std::pair<std::string, McpToolDef>> all_tools() const;
  // Timed and logged; "Server '{}' not connected" leaves no log entry.
  Result<McpToolResult> call_tool(const std::string& server_id, const std::string& tool_name, const Json& arguments);
  // Reconnects every stdio server whose process has died.
  void health_check();
  void disconnect_all();

  std::vector<McpServerStatus> statuses() const;
  std::vector<McpToolInfo> tool_infos() const;
  std::vector<McpToolCallLog> tool_logs() const { return {tool_logs_.begin(), tool_logs_.end()}; }
  const std::vector<McpServerConfig>& configs() const { return configs_; }
  // Why mcp-servers.json could not be read and where it was kept.
  const std::optional<std::string>& config_problem() const { return file_.problem(); }

 private:
  const McpServerConfig* find_config(const std::string& id) const;
  void join_secrets();
  // Asks the store again for the values of `id` that it could not give.
  void reread_unknown_secrets(const std::string& id);
  void drop_client(const std::string& id);
  void append_log(McpToolCallLog entry);

  McpConfigFile file_;
  McpLimits limits_;
  std::map<std::string, std::unique_ptr<McpClient>> clients_;
  std::vector<McpServerConfig> configs_;
  std::map<std::string, std::string> errors_;
  std::map<std::string, uint64_t> last_seen_;
  std::deque<McpToolCallLog> tool_logs_;
  bool secrets_joined_ = false;
  UnknownSecrets unknown_secrets_;
};

}  // namespace quirel::mcp
