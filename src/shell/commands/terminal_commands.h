// Commands of the terminal: the sessions over PtyState, the transcripts in
// its folder, and the three read-only sources of variables for providers.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_terminal_commands(CommandTable& table);

}  // namespace quirel
