#include "shell/command_lanes.h"

#include <memory>
#include <string>

namespace quirel {

CommandLane lane_of(std::string_view command) {
  if (command.starts_with("git_") || command == "setup_ssh_key") return CommandLane::Git;
  if (command.starts_with("bm25_")) return CommandLane::Index;
  // The transcripts with the sessions that write them: a history listed after
  // a pane has started holds that pane's transcript.
  if (command.starts_with("pty_") || command.find("_terminal_log") != std::string_view::npos) {
    return CommandLane::Terminal;
  }
  return CommandLane::Workspace;
}

bool CommandLanes::dispatch(std::string_view name, Args args, Responder respond) {
  const Command* command = table_->find(name);
  if (!command) return false;
  if (command->kind == CommandKind::Async) {
    return command_dispatcher(*table_, app_, name, std::move(args), std::move(respond));
  }
  auto call = std::make_shared<Args>(std::move(args));
  lanes_[static_cast<size_t>(lane_of(name))].post(
      [table = table_, app = app_, name = std::string(name), call, respond = std::move(respond)] {
        command_dispatcher(*table, app, name, std::move(*call), respond);
      });
  return true;
}

}  // namespace quirel
