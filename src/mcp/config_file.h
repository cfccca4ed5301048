// mcp-servers.json: the configured servers in their order, as a
// pretty-printed JSON array. The values of the servers' environments live in
// the credential store (kind "mcp-env", the server id, the variable); the
// file keeps them empty, or in clear where the store could not take them.
#pragma once

#include <filesystem>
#include <vector>

#include "framework/credential_store.h"
#include "mcp/config.h"

namespace quirel::mcp {

class McpConfigFile {
 public:
  McpConfigFile(std::filesystem::path path, SecretFields secrets);

  // All or nothing: a missing, unreadable or invalid file, or one bad
  // entry, gives no servers; the file stays untouched. Environment values
  // are as the file holds them: join_secrets fills in the stored ones.
  std::vector<McpServerConfig> load() const;
  // Blocks on the credential store: never on the main thread.
  void join_secrets(std::vector<McpServerConfig>& configs);
  // Moves every environment value into the store and writes the rest,
  // owner-only; creates the folder; failures are ignored.
  void save(const std::vector<McpServerConfig>& configs);
  // The stored values of `gone` that `kept` (the same server, edited) no
  // longer has leave the store.
  void forget_secrets(const McpServerConfig& gone, const McpServerConfig* kept = nullptr);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  SecretFields secrets_;
};

}  // namespace quirel::mcp
