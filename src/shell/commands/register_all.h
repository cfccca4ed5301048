// Fills the command table with every command of every module.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_all_commands(CommandTable& table);

}  // namespace quirel
