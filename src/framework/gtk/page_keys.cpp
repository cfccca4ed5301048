/*
 * Handlers here connect after the window's default key handler, so they run only for keys that
 * nothing earlier stopped. Editing keys are looked up in a table and run as WebKit editing
 * commands while the web view has the focus. To learn when the page has caught up, a marker key
 * press is sent down the same path, and a one-shot handler waits for it to come back.
 */
#include "framework/gtk/page_keys.h"

namespace quirel {

namespace {

struct EditingKey {
  guint keyval;
  bool shift;
  const char* command;
};

// Letters stand in lower case because the lookup lowers the key first. Shift must match exactly:
// Ctrl+Shift+X finds no row and is left to later handlers.
constexpr EditingKey kEditingKeys[] = {
    {GDK_KEY_z, false, WEBKIT_EDITING_COMMAND_UNDO},  {GDK_KEY_z, true, WEBKIT_EDITING_COMMAND_REDO},
    {GDK_KEY_y, false, WEBKIT_EDITING_COMMAND_REDO},  {GDK_KEY_x, false, WEBKIT_EDITING_COMMAND_CUT},
    {GDK_KEY_c, false, WEBKIT_EDITING_COMMAND_COPY},  {GDK_KEY_c, true, WEBKIT_EDITING_COMMAND_COPY},
    {GDK_KEY_v, false, WEBKIT_EDITING_COMMAND_PASTE}, {GDK_KEY_v, true, WEBKIT_EDITING_COMMAND_PASTE},
    {GDK_KEY_a, false, WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

gboolean on_editing_key(GtkWidget* window, GdkEventKey* event, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  if (gtk_window_get_focus(GTK_WINDOW(window)) != GTK_WIDGET(view)) return FALSE;
  auto command = editing_command_for(event->keyval, GdkModifierType(event->state));
  if (!command) return FALSE;
  webkit_web_view_execute_editing_command(view, *command);
  return TRUE;
}

// Ours alone: no keyboard sends it, and nothing handles it.
bool is_marker(const GdkEventKey* event) { return event->send_event && event->keyval == GDK_KEY_VoidSymbol; }

struct MarkerWait {
  std::function<void()> then;
  gulong handler = 0;
};

gboolean on_marker_back(GtkWidget* window, GdkEventKey* event, gpointer data) {
  if (!is_marker(event)) return FALSE;
  auto* wait = static_cast<MarkerWait*>(data);
  // The callback is moved out first, since disconnecting releases the closure that owns `wait`;
  // nothing may rely on `wait` after that.
  auto then = std::move(wait->then);
  g_signal_handler_disconnect(window, wait->handler);
  if (then) then();
  return TRUE;
}

}  // namespace

std::optional<const char*> editing_command_for(guint keyval, GdkModifierType state) {
  guint held = state & gtk_accelerator_get_default_mod_mask();
  // Masking has already dropped Caps Lock and Num Lock. Control is required and Shift is the one
  // modifier allowed beside it, so Ctrl+Alt+Z gives nothing, while Ctrl+Shift+Z is lowered to z
  // with shift set and gives redo.
  if (!(held & GDK_CONTROL_MASK) || (held & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK))) return std::nullopt;
  guint key = gdk_keyval_to_lower(keyval);
  bool shift = held & GDK_SHIFT_MASK;
  for (const auto& editing : kEditingKeys) {
    if (editing.keyval == key && editing.shift == shift) return editing.command;
  }
  return std::nullopt;
}

void on_keys_left_by_page(GtkWindow* window, KeyAnswer answer, gpointer data, GClosureNotify release) {
  // After the window's own handler, which offers the key to the focused web
  // view first; WebKit hands a key the page left back through it again.
  g_signal_connect_data(window, "key-press-event", G_CALLBACK(answer), data, release, G_CONNECT_AFTER);
}

void after_keys_reach_page(GtkWindow* window, std::function<void()> then) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // While a menu or a dialog holds the keys, none went to the page.
  GtkWidget* grab = gtk_grab_get_current();
  // A window not yet realized has no surface to carry the marker, so `then` runs at once in that
  // case too.
  if (!surface || (grab && gtk_widget_get_toplevel(grab) != GTK_WIDGET(window))) return then();
  auto* wait = new MarkerWait{std::move(then)};
  wait->handler = g_signal_connect_data(
      window, "key-press-event", G_CALLBACK(on_marker_back), wait,
      +[](gpointer data, GClosure*) { delete static_cast<MarkerWait*>(data); }, G_CONNECT_AFTER);
  GdkEvent* marker = gdk_event_new(GDK_KEY_PRESS);
  // Freeing the event drops a reference to its window, so the event needs one of its own.
  marker->key.window = GDK_WINDOW(g_object_ref(surface));
  marker->key.send_event = TRUE;
  marker->key.time = GDK_CURRENT_TIME;
  marker->key.keyval = GDK_KEY_VoidSymbol;
  gdk_event_set_device(marker, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(surface))));
  gtk_main_do_event(marker);
  gdk_event_free(marker);
}

void answer_editing_keys_after_page(GtkWindow* window, WebKitWebView* view) {
  // The view is passed without a reference or a release function, so it must outlive the handler's
  // use.
  on_keys_left_by_page(window, on_editing_key, view, nullptr);
}

}  // namespace quirel
