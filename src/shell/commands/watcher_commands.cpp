/*
 * Ties the two directory-watching commands to the one WatcherState the application holds, which is
 * why stopping takes no path and simply answers null.
 */
#include "shell/commands/watcher_commands.h"

#include "workspace/watcher.h"

namespace quirel {

void register_watcher_commands(CommandTable& table) {
  table.sync("watch_directory", [](Args& args, const AppHandle& app) -> CommandResult {
    auto path = args.get<std::string>("path");
    if (args.failed()) return args.error();
    return answer(watch_directory(app.state<WatcherState>(), app, path));
  });
  table.sync("unwatch_directory", [](Args&, const AppHandle& app) -> CommandResult {
    unwatch_directory(app.state<WatcherState>());
    return OrderedJson(nullptr);
  });
}

}  // namespace quirel
