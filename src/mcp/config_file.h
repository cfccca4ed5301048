// mcp-servers.json: the configured servers in their order, as a
// pretty-printed JSON array. The values of the servers' environments live in
// the credential store (kind "mcp-env", the server id, the variable); the
// file keeps them empty, or in clear where the store could not take them.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/credential_store.h"
#include "mcp/config.h"

namespace quirel::mcp {

// Per server id, the variables whose stored value could not be read.
using UnknownSecrets = std::map<std::string, std::set<std::string>>;

class McpConfigFile {
 public:
  McpConfigFile(std::filesystem::path path, SecretFields secrets);

  // All or nothing: a missing, unreadable or invalid file, or one bad
  // entry, gives no servers; the file stays untouched until a save, which
  // first keeps it aside (problem() tells). Environment values are as the
  // file holds them: read_secrets fills in the stored ones.
  std::vector<McpServerConfig> load();
  // Fills in the stored values of `config`'s variables (only those named in
  // `only`, when given) and answers the names whose value could not be read.
  // Blocks on the credential store: never on the main thread.
  std::set<std::string> read_secrets(McpServerConfig& config, const std::set<std::string>* only = nullptr);
  // Moves every environment value into the store and writes the rest,
  // owner-only; creates the folder; failures are ignored. An `unknown`
  // variable is written empty and its stored value left as it is.
  void save(const std::vector<McpServerConfig>& configs, const UnknownSecrets& unknown = {});
  // The stored values of `gone` that `kept` (the same server, edited) no
  // longer has leave the store.
  void forget_secrets(const McpServerConfig& gone, const McpServerConfig* kept = nullptr);

  // Why the file could not be read, and where it was kept aside, for the
  // settings page; nothing while the file reads well.
  const std::optional<std::string>& problem() const { return problem_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  void keep_unreadable_file_aside();

  std::filesystem::path path_;
  SecretFields secrets_;
  std::optional<std::string> problem_;
};

}  // namespace quirel::mcp
