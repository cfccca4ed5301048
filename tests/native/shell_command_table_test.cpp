#include <gtest/gtest.h>

#include <set>

#include "shell/command_table.h"
#include "shell/commands/register_all.h"

namespace quirel {
namespace {

// The interface's 73 commands, every one registered.
const std::set<std::string> kAllCommands = {
    "load_settings", "save_settings", "get_initial_file", "get_debug_logs", "clear_debug_logs",
    "read_file", "read_file_binary", "read_file_lines", "get_file_size", "write_file", "save_file",
    "list_directory", "open_file_or_dir", "create_file", "create_directory", "rename_entry", "delete_to_trash",
    "copy_file_to_dir", "search_files", "watch_directory", "unwatch_directory", "bm25_init", "bm25_search",
    "create_snapshot", "list_snapshots", "get_snapshot_content", "get_snapshot_stats", "cleanup_snapshots",
    "ai_chat", "ai_cancel_chat", "shell_confirm_response", "sync_mcp_tools", "ai_load_config", "ai_save_config",
    "ai_load_memories", "ai_save_memory", "ai_test_connection", "ai_test_search", "check_python_env",
    "preload_python_env", "mcp_add_server", "mcp_remove_server", "mcp_restart_server", "mcp_list_servers",
    "mcp_list_tools", "mcp_tool_logs", "pty_spawn", "pty_write", "pty_resize", "pty_kill", "list_terminal_logs",
    "read_terminal_log", "delete_terminal_log", "get_system_env_vars", "get_shell_env_vars",
    "parse_shell_functions", "git_status", "git_init", "git_stage", "git_unstage", "git_commit", "git_push",
    "git_pull", "git_log", "git_remote_add", "git_remote_list", "git_config_user", "setup_ssh_key",
    "enterprise_login", "enterprise_logout", "enterprise_load", "enterprise_refresh_models",
    "enterprise_change_password",
};

// The chat's two summary requests go through the host, so the page needs no
// network access of its own.
// A terminal's provider variables are typed as a sourced file, never as
// their values, and travel through the host, which keeps the values in the
// credential store. A pane acknowledges the output it has written, so that a
// flood waits in the terminal rather than in the window.
// The page's settings changes go through the host's one writer of the file;
// the MCP page learns why the servers' file could not be read; the settings
// pages learn that secrets saved there wait for a locked credential store. The
// page names the folder whose pictures it may load. The editor learns how a
// document was decoded, so that it writes back only what it read.
const std::set<std::string> kBeyondTheInterfaceTable = {
    "ai_summarize",    "pty_source_env", "load_terminal_providers", "save_terminal_providers",
    "update_settings", "mcp_config_problem", "pty_ack", "credentials_waiting", "show_page_folder",
    "read_text_file"};

// Run as tasks although the interface table calls them synchronous: they
// reach the credential store, which never runs on the main thread.
const std::set<std::string> kAsyncForTheCredentialStore = {"enterprise_load", "enterprise_logout", "ai_load_config",
                                                          "ai_save_config"};

const std::set<std::string> kAsynchronous = {
    "open_file_or_dir", "ai_chat", "ai_cancel_chat", "shell_confirm_response", "sync_mcp_tools",
    "ai_test_connection", "ai_test_search", "check_python_env", "preload_python_env", "mcp_add_server",
    "mcp_remove_server", "mcp_restart_server", "mcp_list_servers", "mcp_list_tools", "mcp_tool_logs",
    "enterprise_login", "enterprise_refresh_models", "enterprise_change_password", "ai_summarize",
    "enterprise_load", "enterprise_logout", "load_terminal_providers", "save_terminal_providers",
    "ai_load_config", "ai_save_config",
    "update_settings", "mcp_config_problem", "show_page_folder",
};

TEST(CommandTable, RegisteredCommandsAndTheirKinds) {
  ASSERT_EQ(kAllCommands.size(), 73u);
  // ai_summarize, the providers' two, the settings change and the MCP file's
  // problem beyond the interface table.
  ASSERT_EQ(kAsynchronous.size(), 18u + 6u + kAsyncForTheCredentialStore.size());
  CommandTable table;
  register_all_commands(table);
  auto names = table.names();
  std::set<std::string> registered(names.begin(), names.end());
  for (const auto& name : kAllCommands) {
    EXPECT_EQ(registered.count(name), 1u) << name;
  }
  for (const auto& name : registered) {
    EXPECT_TRUE(kAllCommands.count(name) || kBeyondTheInterfaceTable.count(name)) << "unknown command: " << name;
    auto expected = kAsynchronous.count(name) ? CommandKind::Async : CommandKind::Sync;
    EXPECT_EQ(table.find(name)->kind, expected) << name;
  }
}

}  // namespace
}  // namespace quirel
