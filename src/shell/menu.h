// The application menu: its table of items and what a choice does.
#pragma once

#include <string>

#include "framework/app_config.h"
#include "framework/app_handle.h"
#include "framework/gtk/application.h"

namespace quirel {

inline constexpr const char* kWebsiteAddress = "https://quirel.app";
inline constexpr const char* kFeedbackAddress = "mailto:feedback@quirel.app?subject=Quirel%20Feedback";

MenuBarModel menu_model();

// The ids that become "menu-action" for the interface.
bool is_menu_action(const std::string& id);

void handle_menu_event(const AppHandle& app, const std::string& id);

// Builds the menu bar and installs handle_menu_event for its choices.
Status setup_menu(Application& application);

}  // namespace quirel
