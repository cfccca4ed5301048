// mcp-servers.json: the configured servers in their order, as a
// pretty-printed JSON array.
#pragma once

#include <filesystem>
#include <vector>

#include "mcp/config.h"

namespace quirel::mcp {

class McpConfigFile {
 public:
  explicit McpConfigFile(std::filesystem::path path);

  // All or nothing: a missing, unreadable or invalid file, or one bad
  // entry, gives no servers; the file stays untouched.
  std::vector<McpServerConfig> load() const;
  // Creates the folder; failures are ignored.
  void save(const std::vector<McpServerConfig>& configs) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quirel::mcp
