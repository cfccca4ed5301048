/*
 * Turns a menu model into a GTK menu bar, and carries out what the user picks from it. Building
 * walks the submenus once: labels and shortcuts of standard items come from a fixed table,
 * shortcut text is parsed into a key and modifiers, and each item gets its own activation data
 * pointing at one shared state. Clicks and bound shortcuts meet in the same activation handler,
 * which either reports a custom id or runs the built-in action. Shortcuts sit in an accelerator
 * group that is consulted only for keys the page did not use, and that hook is installed last,
 * once the whole bar has been built.
 */
#include "framework/gtk/menu_bar.h"

#include "framework/gtk/page_keys.h"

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
  // Shown beside the item but not bound: the editing keys are answered in
  // page_keys.h, once an editor with a history of its own had its turn.
  bool shown_only = false;
  // A second, unshown accelerator: Quit with Shift as well, for a terminal
  // pane, where Ctrl+Q belongs to the program.
  const char* also = "";
};

// The first row doubles as the fallback of spec_of, so moving another row to the top changes what
// an unlisted item becomes.
constexpr StandardSpec kStandard[] = {
    {StandardItem::About, "About", ""},
    {StandardItem::Quit, "Quit", "CmdOrCtrl+Q", false, "CmdOrCtrl+Shift+Q"},
    {StandardItem::CloseWindow, "Close Window", "CmdOrCtrl+W"},
    {StandardItem::Undo, "Undo", "CmdOrCtrl+Z", true},
    {StandardItem::Redo, "Redo", "CmdOrCtrl+Shift+Z", true},
    {StandardItem::Cut, "Cut", "CmdOrCtrl+X", true},
    {StandardItem::Copy, "Copy", "CmdOrCtrl+C", true},
    {StandardItem::Paste, "Paste", "CmdOrCtrl+V", true},
    {StandardItem::SelectAll, "Select All", "CmdOrCtrl+A", true},
    {StandardItem::FullScreen, "Full Screen", "F11"},
    {StandardItem::Minimize, "Minimize", ""},
    {StandardItem::Maximize, "Zoom", ""},
};

const StandardSpec& spec_of(StandardItem item) {
  for (const auto& spec : kStandard) {
    if (spec.item == item) return spec;
  }
  return kStandard[0];
}

// One instance serves a whole menu bar. Every ItemAction holds a reference, so it lives until the
// last item's handler is gone, well after build_menu_bar has returned.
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
  // The static initialiser runs the registration once per process, on the first use of the
  // fallback; the comma expression only gives it a value to store. It has to come before the
  // lookup below, which finds the resource path only once it is registered.
  static const bool registered = (quirel_app_icon_register_resource(), true);
  (void)registered;
  // The picture is scaled to fit a 128 by 128 box with its proportions kept. Null means it could
  // not be loaded, and the details are not asked for because a themed icon then takes its place.
  GdkPixbuf* logo = gdk_pixbuf_new_from_resource_at_scale("/app/icon.svg", kAboutLogoSize, kAboutLogoSize, TRUE, nullptr);
  if (logo) {
    gtk_about_dialog_set_logo(about, logo);
    g_object_unref(logo);
  } else {
    // No SVG loader for pixbufs on this system.
    gtk_about_dialog_set_logo_icon_name(about, "text-x-generic");
  }
}

// Shows the dialog without waiting for it: the call returns at once, and the response signal,
// which closing also raises, destroys the widget. Empty optional fields are left unset.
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

// The editing cases are reached by choosing the item, since their shortcuts are shown but not
// bound here. They act on the web view, the window cases on the window.
void run_standard(Shared& shared, StandardItem item) {
  WebKitWebView* view = shared.targets.view;
  switch (item) {
    case StandardItem::About:
      show_about(shared);
      break;
    // Both items end in the same callback, so closing the window from the menu is handled as
    // quitting.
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

// Owned by the signal connection and deleted with it. The item is a copy, so the model may go away
// once the bar is built.
struct ItemAction {
  std::shared_ptr<Shared> shared;
  MenuItem item;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  // Separators are never connected to this handler, so whatever is not custom here is a standard
  // item.
  if (action->item.kind == MenuItem::Kind::Custom) {
    action->shared->targets.on_choice(action->item.id);
  } else {
    run_standard(*action->shared, action->item.standard);
  }
}

// The menu's accelerators act on the keys the page left (page_keys.h).
gboolean on_key_left_by_page(GtkWidget* window, GdkEventKey* event, gpointer data) {
  // With Shift held the key arrives as a capital, while parse_accelerator stores letters in lower
  // case: Ctrl+Shift+Q comes in as Q and must become q plus both modifiers to match. The mask
  // drops state such as Caps Lock, which would otherwise prevent a match.
  guint key = gdk_keyval_to_lower(event->keyval);
  auto modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  gchar* name = gtk_accelerator_name(key, modifiers);
  // The group finds its entries by the quark of the accelerator's name. Trying the string, rather
  // than creating a quark, yields 0 for a name nobody has registered, so ordinary typing adds
  // nothing to the permanent quark table and is reported as unhandled.
  GQuark accelerator = g_quark_try_string(name);
  g_free(name);
  return accelerator && gtk_accel_group_activate(GTK_ACCEL_GROUP(data), accelerator, G_OBJECT(window), key, modifiers);
}

}  // namespace

// Splits the text at plus signs, gathering modifiers and looking up the rest as a key.
// "CmdOrCtrl+Shift+Z" gives Control, then Control with Shift, then the key z. Modifier names are
// case-sensitive, and if several keys are named the last one wins. The outputs are reset first and
// are meaningful only on success.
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
      // Only single characters are lowered; longer names such as F11 keep their case, because
      // GDK's key names are case-sensitive.
      if (name.size() == 1) name = std::string(1, static_cast<char>(g_ascii_tolower(name[0])));
      key = gdk_keyval_from_name(name.c_str());
      if (key == GDK_KEY_VoidSymbol || key == 0) return fail("Unknown accelerator key: " + part);
    }
  }
  // Reached by text holding nothing but modifiers, such as "Ctrl+Shift", and by an empty string.
  // The builder skips empty shortcuts before parsing, so there they mean no shortcut rather than
  // an error.
  if (key == 0) return fail("Accelerator without a key: " + accelerator);
  return ok();
}

Result<GtkWidget*> build_menu_bar(const MenuBarModel& model, MenuTargets targets) {
  auto shared = std::make_shared<Shared>(Shared{std::move(targets), model.about});
  // Not added to the window, where it would take keys before the page.
  GtkAccelGroup* accelerators = gtk_accel_group_new();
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
      std::string also;
      bool shown_only = false;
      // For a standard item the model may override the label, but the shortcuts come from the
      // table whatever the model says.
      if (item.kind == MenuItem::Kind::Standard) {
        const auto& spec = spec_of(item.standard);
        if (label.empty()) label = spec.label;
        accelerator = spec.accelerator;
        also = spec.also;
        shown_only = spec.shown_only;
      }
      GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
      // The first pair is the shortcut displayed beside the label, the second an extra one bound
      // invisibly. Quit therefore shows Ctrl+Q and also answers to Ctrl+Shift+Q.
      for (const auto& [text, shown] : {std::pair{accelerator, true}, std::pair{also, false}}) {
        if (text.empty()) continue;
        guint key = 0;
        GdkModifierType modifiers{};
        if (auto parsed = parse_accelerator(text, key, modifiers); !parsed) {
          gtk_widget_destroy(bar);
          g_object_unref(accelerators);
          return std::move(parsed).take_error();
        }
        // Writes the shortcut into the label alone, leaving the group unaware of it. The cast
        // relies on GTK giving an item made with a label an accelerator label as its child.
        if (shown_only) {
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key, modifiers);
        } else {
          gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers,
                                     shown ? GTK_ACCEL_VISIBLE : GtkAccelFlags(0));
        }
      }
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemAction{shared, item},
                            [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); },
                            GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // Hands the reference from gtk_accel_group_new to the handler, whose cleanup releases it. A
  // failed build returns before this point, so it leaves no key handler on the window.
  on_keys_left_by_page(shared->targets.window, on_key_left_by_page, accelerators,
                       [](gpointer data, GClosure*) { g_object_unref(data); });
  return bar;
}

}  // namespace quirel
