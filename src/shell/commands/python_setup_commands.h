// Commands of the private Python runtime: preparing it and asking about it.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_python_setup_commands(CommandTable& table);

}  // namespace quirel
