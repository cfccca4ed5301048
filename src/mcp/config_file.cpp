/*
 * Reads and writes the server list as JSON, with environment values kept in the credential store
 * under the keys env_key builds. load returns what the file holds, read_secrets then fills in the
 * stored values, and save splits them off again. read_problem tells a broken file from an absent
 * one, and problem_ carries the finding to the settings page.
 */
#include "mcp/config_file.h"

#include "framework/record_json.h"
#include "framework/files.h"

namespace quirel::mcp {

namespace {

SecretKey env_key(const McpServerConfig& config, const std::string& name) { return {"mcp-env", config.id, name}; }

// Nothing when the file reads as the list or is not there.
std::optional<std::string> read_problem(const std::filesystem::path& path) {
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) return std::nullopt;
  auto read = read_record_file<std::vector<McpServerConfig>>(path);
  if (read) return std::nullopt;
  return read.error();
}

}  // namespace

McpConfigFile::McpConfigFile(std::filesystem::path path, SecretFields secrets)
    : path_(std::move(path)), secrets_(std::move(secrets)) {}

std::vector<McpServerConfig> McpConfigFile::load() {
  auto read = read_record_file<std::vector<McpServerConfig>>(path_);
  if (read) return std::move(read).value();
  // The failed read alone does not tell a missing file from a broken one; without this test a
  // first run would raise a notice.
  if (auto why = read_problem(path_)) {
    problem_ = path_.filename().string() + " could not be read (" + *why +
               "); it will be kept beside it as a .bak copy before the list is saved.";
  }
  return {};
}

std::set<std::string> McpConfigFile::read_secrets(McpServerConfig& config, const std::set<std::string>* only) {
  std::set<std::string> unknown;
  for (auto& [name, value] : config.env) {
    if (only && !only->count(name)) continue;
    auto read = secrets_.read(env_key(config, name), only ? std::string_view() : std::string_view(value));
    value = std::move(read.value);
    if (!read.known) unknown.insert(name);
  }
  return unknown;
}

void McpConfigFile::keep_unreadable_file_aside() {
  auto why = read_problem(path_);
  if (!why) return;
  auto kept = keep_aside(path_);
  if (!kept) {
    problem_ = path_.filename().string() + " could not be read (" + *why + ") nor kept aside: " + kept.error();
    return;
  }
  problem_ = path_.filename().string() + " could not be read (" + *why + "); it was kept as " + kept->string() + ".";
}

void McpConfigFile::save(const std::vector<McpServerConfig>& configs, const UnknownSecrets& unknown) {
  OrderedJson list = OrderedJson::array();
  // Each config is a copy, so blanking its values for the file leaves the caller's list intact.
  for (auto config : configs) {
    auto unread = unknown.find(config.id);
    for (auto& [name, value] : config.env) {
      // split is skipped for a variable whose stored value could not be read, or that secret could
      // be replaced by whatever is held here.
      bool keep_stored = unread != unknown.end() && unread->second.count(name);
      value = keep_stored ? std::string() : secrets_.split(env_key(config, name), value);
    }
    list.push_back(to_json(config));
  }
  std::error_code ignored;
  std::filesystem::create_directories(path_.parent_path(), ignored);
  keep_unreadable_file_aside();
  (void)write_secret_file(path_, dump_pretty(list));
}

void McpConfigFile::forget_secrets(const McpServerConfig& gone, const McpServerConfig* kept) {
  for (const auto& [name, value] : gone.env) {
    // With A and B in `gone` and B and C in `kept`, only A is forgotten; B stays even if its value
    // changed.
    if (!kept || !kept->env.count(name)) secrets_.forget(env_key(gone, name));
  }
}

}  // namespace quirel::mcp
