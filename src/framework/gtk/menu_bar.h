// The window's menu bar, built from the application's menu model. Custom
// items report their id; standard items do what the system's own do.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "framework/app_config.h"
#include "framework/result.h"

namespace quirel {

struct MenuTargets {
  GtkWindow* window;
  WebKitWebView* view;
  std::function<void(const std::string& id)> on_choice;
  std::function<void()> on_quit;
};

Result<GtkWidget*> build_menu_bar(const MenuBarModel& model, MenuTargets targets);

// "CmdOrCtrl+Shift+O" -> key and modifiers; an error for an unknown key.
Status parse_accelerator(const std::string& accelerator, guint& key, GdkModifierType& modifiers);

}  // namespace quirel
