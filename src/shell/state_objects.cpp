#include "shell/state_objects.h"

#include <memory>

#include "shell/launch.h"

namespace quirel {

Status register_state_objects(StateRegistry& states, std::optional<std::string> launch_path) {
  auto initial = std::make_shared<InitialFile>();
  initial->path = std::move(launch_path);
  states.manage<InitialFile>(initial);
  return ok();
}

void after_menu_setup(const AppHandle&) {}

void on_ready(const AppHandle&) {}

void on_exit_requested(const AppHandle&) {}

}  // namespace quirel
