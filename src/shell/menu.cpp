/*
 * Describes the menu bar as data and routes choices by id. setup_menu hands the model and a
 * callback to the application; the callback passes the chosen id to handle_menu_event, which
 * forwards it to the interface or opens an address. A new custom item therefore needs its id in
 * kMenuActions or a branch of its own there, or choosing it does nothing.
 */
#include "shell/menu.h"

#include <array>

#include "framework/desktop.h"
#include "framework/version.h"

namespace quirel {

namespace {

MenuItem custom(std::string id, std::string label, std::string accelerator = "") {
  return MenuItem{MenuItem::Kind::Custom, std::move(id), std::move(label), std::move(accelerator)};
}
// Standard items carry an empty id, so nothing in handle_menu_event matches them.
MenuItem standard(StandardItem item, std::string label = "") {
  return MenuItem{MenuItem::Kind::Standard, "", std::move(label), "", item};
}
MenuItem separator() { return MenuItem{MenuItem::Kind::Separator}; }

// Keep the 7 in step with the list: a spare slot would be a null pointer, which is_menu_action
// would compare with a string.
constexpr std::array<const char*, 7> kMenuActions = {"open", "save", "find", "settings", "dev_mode", "shortcuts",
                                                     "toggle_edit"};

}  // namespace

MenuBarModel menu_model() {
  MenuBarModel model;
  model.about = AboutInfo{"Quirel", kAppVersion, "© 2026 Quirel Team", kWebsiteAddress, "Quirel Website"};
  // Of the nine custom ids below, seven are in kMenuActions; "website" and "feedback" are handled
  // by their own branches.
  model.submenus = {
      {"Quirel",
       {standard(StandardItem::About, "About Quirel"), separator(), custom("settings", "Settings...", "CmdOrCtrl+,"),
        separator(), standard(StandardItem::Quit)}},
      {"File",
       {custom("open", "Open...", "CmdOrCtrl+O"), custom("save", "Save", "CmdOrCtrl+S"), separator(),
        standard(StandardItem::CloseWindow)}},
      {"Edit",
       {standard(StandardItem::Undo), standard(StandardItem::Redo), separator(), standard(StandardItem::Cut),
        standard(StandardItem::Copy), standard(StandardItem::Paste), standard(StandardItem::SelectAll)}},
      {"View",
       {custom("find", "Find in Document", "CmdOrCtrl+F"), custom("toggle_edit", "Toggle Edit Mode", "CmdOrCtrl+E"),
        separator(), custom("dev_mode", "Developer Mode", "CmdOrCtrl+D"), separator(),
        standard(StandardItem::FullScreen)}},
      {"Window",
       {standard(StandardItem::Minimize), standard(StandardItem::Maximize), separator(),
        standard(StandardItem::CloseWindow)}},
      {"Help",
       {custom("website", "Quirel Website"), custom("feedback", "Send Feedback..."), separator(),
        custom("shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/")}},
  };
  return model;
}

bool is_menu_action(const std::string& id) {
  for (const char* action : kMenuActions) {
    if (id == action) return true;
  }
  return false;
}

void handle_menu_event(const AppHandle& app, const std::string& id) {
  if (is_menu_action(id)) {
    // One event serves all these actions, with the id as its payload: choosing Save emits
    // "menu-action" with "save".
    app.emit("menu-action", id);
  } else if (id == "website") {
    open_with_default_program(kWebsiteAddress);
  } else if (id == "feedback") {
    open_with_default_program(kFeedbackAddress);
  }
}

Status setup_menu(Application& application) {
  AppHandle app = application.handle();
  // The handle is captured by value because the callback is still needed after this function
  // returns.
  return application.set_menu(menu_model(), [app](const std::string& id) { handle_menu_event(app, id); });
}

}  // namespace quirel
