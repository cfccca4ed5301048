// The git commands of the interface and the SSH key set-up. All are
// synchronous: each runs to its end while the interface waits.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_git_commands(CommandTable& table);

}  // namespace quirel
