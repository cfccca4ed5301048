/*
 * Prepares the private Python runtime ahead of its first use and reports whether it is there. Both
 * commands decide by is_python_installed on the paths in PythonSetupState, so they agree on what
 * counts as installed.
 */
#include "shell/commands/python_setup_commands.h"

#include <cstdio>

#include "python_setup/runtime.h"
#include "python_setup/setup.h"

namespace quirel {

void register_python_setup_commands(CommandTable& table) {
  table.async("preload_python_env", [](Args&, const AppHandle& app) -> CommandResult {
    if (is_python_installed(app.state<PythonSetupState>().config.paths)) {
      std::fputs("[python] already installed, skip preload\n", stderr);
      // The same null as after a fresh set-up, so repeating the command does no harm.
      return OrderedJson(nullptr);
    }
    std::fputs("[python] preloading python env in background...\n", stderr);
    auto set_up = do_setup(app);
    // The task waits for the set-up to end, so its error can still reach the caller.
    if (!set_up) return std::move(set_up).take_error();
    return OrderedJson(nullptr);
  });
  table.async("check_python_env", [](Args&, const AppHandle& app) -> CommandResult {
    const auto& paths = app.state<PythonSetupState>().config.paths;
    bool installed = is_python_installed(paths);
    // The path is given just when installed is true; otherwise it is null.
    return OrderedJson{{"installed", installed},
                       {"path", installed ? OrderedJson(paths.bin_path().string()) : OrderedJson(nullptr)}};
  });
}

}  // namespace quirel
