// The enterprise account: enterprise_load, enterprise_logout,
// enterprise_login, enterprise_refresh_models, enterprise_change_password.
// All run as tasks: the token's credential store is never called on the
// main thread.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_enterprise_commands(CommandTable& table);

}  // namespace quirel
