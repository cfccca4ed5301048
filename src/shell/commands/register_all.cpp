/*
 * Gathers the commands of the separate modules into one table by calling their register functions
 * in turn. The table takes no lock, so this has to finish before calls are dispatched from it. A
 * new module's register function must be called here too, or its commands are not recognised.
 */
#include "shell/commands/register_all.h"

#include "shell/commands/ai_config_commands.h"
#include "shell/commands/bm25_commands.h"
#include "shell/commands/chat_commands.h"
#include "shell/commands/credential_commands.h"
#include "shell/commands/enterprise_commands.h"
#include "shell/commands/mcp_commands.h"
#include "shell/commands/python_setup_commands.h"
#include "shell/commands/git_commands.h"
#include "shell/commands/shell_commands.h"
#include "shell/commands/snapshot_commands.h"
#include "shell/commands/summary_commands.h"
#include "shell/commands/terminal_commands.h"
#include "shell/commands/watcher_commands.h"
#include "shell/commands/workspace_commands.h"

namespace quirel {

void register_all_commands(CommandTable& table) {
  // The order of these calls matters only if two modules use the same name: the later registration
  // then replaces the earlier.
  register_shell_commands(table);
  register_workspace_commands(table);
  register_watcher_commands(table);
  register_bm25_commands(table);
  register_snapshot_commands(table);
  register_ai_config_commands(table);
  register_chat_commands(table);
  register_summary_commands(table);
  register_enterprise_commands(table);
  register_credential_commands(table);
  register_mcp_commands(table);
  register_python_setup_commands(table);
  register_git_commands(table);
  register_terminal_commands(table);
}

}  // namespace quirel
