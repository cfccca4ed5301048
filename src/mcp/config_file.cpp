#include "mcp/config_file.h"

#include "ai/record_json.h"

namespace quirel::mcp {

namespace {

SecretKey env_key(const McpServerConfig& config, const std::string& name) { return {"mcp-env", config.id, name}; }

}  // namespace

McpConfigFile::McpConfigFile(std::filesystem::path path, SecretFields secrets)
    : path_(std::move(path)), secrets_(std::move(secrets)) {}

std::vector<McpServerConfig> McpConfigFile::load() const {
  auto read = ai::read_record_file<std::vector<McpServerConfig>>(path_);
  if (!read) return {};
  return std::move(read).value();
}

void McpConfigFile::join_secrets(std::vector<McpServerConfig>& configs) {
  for (auto& config : configs) {
    for (auto& [name, value] : config.env) value = secrets_.join(env_key(config, name), value);
  }
}

void McpConfigFile::save(const std::vector<McpServerConfig>& configs) {
  OrderedJson list = OrderedJson::array();
  for (auto config : configs) {
    for (auto& [name, value] : config.env) value = secrets_.split(env_key(config, name), value);
    list.push_back(to_json(config));
  }
  std::error_code ignored;
  std::filesystem::create_directories(path_.parent_path(), ignored);
  (void)write_secret_file(path_, dump_pretty(list));
}

void McpConfigFile::forget_secrets(const McpServerConfig& gone, const McpServerConfig* kept) {
  for (const auto& [name, value] : gone.env) {
    if (!kept || !kept->env.count(name)) secrets_.forget(env_key(gone, name));
  }
}

}  // namespace quirel::mcp
