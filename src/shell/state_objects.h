// The application-wide state objects, registered in their fixed order, and
// the work start-up and shut-down do with them.
#pragma once

#include <optional>
#include <string>

#include "framework/app_handle.h"

namespace quirel {

// Registers every state object; fails only when no memory store can be
// opened at all.
Status register_state_objects(StateRegistry& states, std::optional<std::string> launch_path);

// After the menu is installed, before the ready handling.
void after_menu_setup(const AppHandle& app);
void on_ready(const AppHandle& app);
void on_exit_requested(const AppHandle& app);

}  // namespace quirel
