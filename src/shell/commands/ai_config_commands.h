// The assistant's settings, folder notes and connection test.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_ai_config_commands(CommandTable& table);

}  // namespace quirel
