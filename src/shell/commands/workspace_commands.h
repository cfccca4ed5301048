// The workspace's file commands: reading, writing, listing, the open panel,
// file operations and the file-name search.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_workspace_commands(CommandTable& table);

}  // namespace quirel
