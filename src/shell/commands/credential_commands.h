// credentials_waiting: the one line a settings page shows while secrets
// saved there wait for a locked credential store, or null.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_credential_commands(CommandTable& table);

}  // namespace quirel
