// The chat turn and the commands that act on a running turn or on the
// assistant's tool set: ai_chat, ai_cancel_chat, shell_confirm_response,
// sync_mcp_tools.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_chat_commands(CommandTable& table);

}  // namespace quirel
