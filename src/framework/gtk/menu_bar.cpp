#include "framework/gtk/menu_bar.h"

#include <gio/gio.h>

#include <memory>
#include <sstream>

// Generated C (the built-in icon); gio/gio.h, which it includes, is already in.
extern "C" {
#include "app_icon_resource.h"
}

namespace quirel {

namespace {

struct StandardSpec {
  StandardItem item;
  const char* label;
  const char* accelerator;
};

// Edit items carry no accelerators, so copy, paste and undo keys stay with
// the web view.
constexpr StandardSpec kStandard[] = {
    {StandardItem::About, "About", ""},          {StandardItem::Quit, "Quit", "CmdOrCtrl+Q"},
    {StandardItem::CloseWindow, "Close Window", "CmdOrCtrl+W"},
    {StandardItem::Undo, "Undo", ""},            {StandardItem::Redo, "Redo", ""},
    {StandardItem::Cut, "Cut", ""},              {StandardItem::Copy, "Copy", ""},
    {StandardItem::Paste, "Paste", ""},          {StandardItem::SelectAll, "Select All", ""},
    {StandardItem::FullScreen, "Full Screen", "F11"},
    {StandardItem::Minimize, "Minimize", ""},    {StandardItem::Maximize, "Zoom", ""},
};

const StandardSpec& spec_of(StandardItem item) {
  for (const auto& spec : kStandard) {
    if (spec.item == item) return spec;
  }
  return kStandard[0];
}

struct Shared {
  MenuTargets targets;
  AboutInfo about;
  bool fullscreen = false;
};

constexpr int kAboutLogoSize = 128;

// The window's own icon, from the icon theme where the package installs it,
// or else the one built in (a build run from its folder, whose icon the theme
// does not hold). Without a logo the dialog would look for the default icon,
// which nothing sets, and show a broken image.
void set_about_logo(GtkAboutDialog* about, GtkWindow* window) {
  const char* name = gtk_window_get_icon_name(window);
  if (name && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name)) {
    gtk_about_dialog_set_logo_icon_name(about, name);
    return;
  }
  static const bool registered = (quirel_app_icon_register_resource(), true);
  (void)registered;
  GdkPixbuf* logo = gdk_pixbuf_new_from_resource_at_scale("/app/icon.svg", kAboutLogoSize, kAboutLogoSize, TRUE, nullptr);
  if (logo) {
    gtk_about_dialog_set_logo(about, logo);
    g_object_unref(logo);
  } else {
    // No SVG loader for pixbufs on this system.
    gtk_about_dialog_set_logo_icon_name(about, "text-x-generic");
  }
}

void show_about(Shared& shared) {
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  set_about_logo(about, shared.targets.window);
  gtk_about_dialog_set_program_name(about, shared.about.name.c_str());
  gtk_about_dialog_set_version(about, shared.about.version.c_str());
  if (!shared.about.copyright.empty()) gtk_about_dialog_set_copyright(about, shared.about.copyright.c_str());
  if (!shared.about.website.empty()) gtk_about_dialog_set_website(about, shared.about.website.c_str());
  if (!shared.about.website_label.empty()) gtk_about_dialog_set_website_label(about, shared.about.website_label.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), shared.targets.window);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

void run_standard(Shared& shared, StandardItem item) {
  WebKitWebView* view = shared.targets.view;
  switch (item) {
    case StandardItem::About:
      show_about(shared);
      break;
    case StandardItem::Quit:
    case StandardItem::CloseWindow:
      shared.targets.on_quit();
      break;
    case StandardItem::Undo:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardItem::Redo:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardItem::Cut:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardItem::Copy:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardItem::Paste:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardItem::SelectAll:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardItem::FullScreen:
      shared.fullscreen = !shared.fullscreen;
      if (shared.fullscreen) {
        gtk_window_fullscreen(shared.targets.window);
      } else {
        gtk_window_unfullscreen(shared.targets.window);
      }
      break;
    case StandardItem::Minimize:
      gtk_window_iconify(shared.targets.window);
      break;
    case StandardItem::Maximize:
      if (gtk_window_is_maximized(shared.targets.window)) {
        gtk_window_unmaximize(shared.targets.window);
      } else {
        gtk_window_maximize(shared.targets.window);
      }
      break;
  }
}

struct ItemAction {
  std::shared_ptr<Shared> shared;
  MenuItem item;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  if (action->item.kind == MenuItem::Kind::Custom) {
    action->shared->targets.on_choice(action->item.id);
  } else {
    run_standard(*action->shared, action->item.standard);
  }
}

}  // namespace

Status parse_accelerator(const std::string& accelerator, guint& key, GdkModifierType& modifiers) {
  static constexpr std::pair<const char*, const char*> kKeyNames[] = {
      {",", "comma"}, {"/", "slash"}, {".", "period"}, {";", "semicolon"}, {"=", "equal"}, {"-", "minus"}};
  modifiers = GdkModifierType(0);
  key = 0;
  std::stringstream parts(accelerator);
  std::string part;
  while (std::getline(parts, part, '+')) {
    if (part.empty()) part = "+";
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control" || part == "CommandOrControl") {
      modifiers = GdkModifierType(modifiers | GDK_CONTROL_MASK);
    } else if (part == "Shift") {
      modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
    } else if (part == "Alt") {
      modifiers = GdkModifierType(modifiers | GDK_MOD1_MASK);
    } else {
      std::string name = part;
      for (const auto& [symbol, key_name] : kKeyNames) {
        if (part == symbol) name = key_name;
      }
      if (name.size() == 1) name = std::string(1, static_cast<char>(g_ascii_tolower(name[0])));
      key = gdk_keyval_from_name(name.c_str());
      if (key == GDK_KEY_VoidSymbol || key == 0) return fail("Unknown accelerator key: " + part);
    }
  }
  if (key == 0) return fail("Accelerator without a key: " + accelerator);
  return ok();
}

Result<GtkWidget*> build_menu_bar(const MenuBarModel& model, MenuTargets targets) {
  auto shared = std::make_shared<Shared>(Shared{std::move(targets), model.about});
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(shared->targets.window, accelerators);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : model.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.label.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const auto& item : submenu.items) {
      if (item.kind == MenuItem::Kind::Separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      std::string label = item.label;
      std::string accelerator = item.accelerator;
      if (item.kind == MenuItem::Kind::Standard) {
        const auto& spec = spec_of(item.standard);
        if (label.empty()) label = spec.label;
        accelerator = spec.accelerator;
      }
      GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
      if (!accelerator.empty()) {
        guint key = 0;
        GdkModifierType modifiers{};
        if (auto parsed = parse_accelerator(accelerator, key, modifiers); !parsed) {
          gtk_widget_destroy(bar);
          return std::move(parsed).take_error();
        }
        gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
      }
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemAction{shared, item},
                            [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); },
                            GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  g_object_unref(accelerators);
  return bar;
}

}  // namespace quirel
