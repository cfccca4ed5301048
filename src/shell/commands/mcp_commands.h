// The MCP servers as the settings page and the tool-call log see them:
// mcp_add_server, mcp_remove_server, mcp_restart_server, mcp_list_servers,
// mcp_list_tools, mcp_tool_logs. Each runs as a task under the registry's
// one lock.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_mcp_commands(CommandTable& table);

}  // namespace quirel
