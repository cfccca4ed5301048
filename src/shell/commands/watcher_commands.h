// Commands of the directory watcher: watch_directory and unwatch_directory,
// over the application's WatcherState.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_watcher_commands(CommandTable& table);

}  // namespace quirel
