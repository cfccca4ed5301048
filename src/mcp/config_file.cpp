#include "mcp/config_file.h"

#include "ai/record_json.h"
#include "framework/files.h"

namespace quirel::mcp {

McpConfigFile::McpConfigFile(std::filesystem::path path) : path_(std::move(path)) {}

std::vector<McpServerConfig> McpConfigFile::load() const {
  auto read = ai::read_record_file<std::vector<McpServerConfig>>(path_);
  if (!read) return {};
  return std::move(read).value();
}

void McpConfigFile::save(const std::vector<McpServerConfig>& configs) const {
  OrderedJson list = OrderedJson::array();
  for (const auto& config : configs) list.push_back(to_json(config));
  std::error_code ignored;
  std::filesystem::create_directories(path_.parent_path(), ignored);
  (void)write_file_atomic(path_, dump_pretty(list), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace quirel::mcp
