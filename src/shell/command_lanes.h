// Where the window's commands run: never on its own thread, which keeps
// painting and answering input while any of them works. A synchronous
// command runs on the serial lane of its subsystem, one call after another in
// the order the calls came, and answers through the channel when done; an
// asynchronous one starts its task at once.
//
// Callers rely on order only within a subsystem (a save before its snapshot,
// a commit before its push, a session's spawn before its writes and before a
// listing of the transcripts), and every subsystem has one lane, so that
// order holds; a git push that hangs or an
// index being built holds up only its own lane.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "framework/serial_queue.h"
#include "shell/command_table.h"

namespace quirel {

enum class CommandLane { Workspace, Git, Index, Terminal };

CommandLane lane_of(std::string_view command);

class CommandLanes {
 public:
  CommandLanes(std::shared_ptr<const CommandTable> table, AppHandle app)
      : table_(std::move(table)), app_(std::move(app)) {}

  // As command_dispatcher, but a synchronous command answers later, from its lane.
  bool dispatch(std::string_view name, Args args, Responder respond);

 private:
  std::shared_ptr<const CommandTable> table_;
  AppHandle app_;
  std::array<SerialQueue, 4> lanes_;
};

}  // namespace quirel
