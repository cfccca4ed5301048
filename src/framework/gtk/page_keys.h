// The window's keys act only after the page has had them. GTK matches a key
// against the window's accelerators before the focused web view sees it, so
// a terminal's Ctrl+W or an editor's own undo could never win over the menu.
// Instead the accelerators answer from the window's last handler: the web
// view sends each key to the page, WebKit hands back the keys the page left
// alone, and only those reach the editing keys here and the menu's
// accelerators (menu_bar.h).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

namespace quirel {

// The editing command a key stands for: Ctrl+Z undo, Ctrl+Shift+Z and
// Ctrl+Y redo, Ctrl+X/C/V/A (and Ctrl+Shift+C/V, as terminals have them)
// cut, copy, paste and select all.
std::optional<const char*> editing_command_for(guint keyval, GdkModifierType state);

// Runs the editing command of a key the page left, in the web view, where an
// editor without a history of its own gets the web view's undo.
void answer_editing_keys_after_page(GtkWindow* window, WebKitWebView* view);

// Calls `answer` for each key press that the window's focused widget and the
// window's own bindings left unhandled; true from it stops the key.
using KeyAnswer = gboolean (*)(GtkWidget* window, GdkEventKey* event, gpointer data);
void on_keys_left_by_page(GtkWindow* window, KeyAnswer answer, gpointer data, GClosureNotify release);

// Calls `then` once the page has had every key the window took before this
// call. WebKit sends keys to the page one at a time, so a script run at once
// overtakes the last ones typed: a key that stands for nothing goes the way
// the typed ones went, behind them, and comes back once the page has left it.
// `then` never runs if the page keeps that key, or WebKit drops it.
void after_keys_reach_page(GtkWindow* window, std::function<void()> then);

}  // namespace quirel
