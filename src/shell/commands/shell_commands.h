// Commands of the shell: settings, the initial document and the debug log.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_shell_commands(CommandTable& table);

}  // namespace quirel
