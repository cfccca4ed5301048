/*
 * Reloads the page after its web process ends and shows a warning bar in the given box. One
 * Recovery record, made at registration and freed with the signal connection, holds the address to
 * load and the bar now showing. Each end that the API did not cause replaces the bar first, then
 * starts the load.
 */
#include "framework/gtk/page_recovery.h"

#include <string>

namespace quirel {

namespace {

struct Recovery {
  GtkBox* box;
  std::string page_uri;
  GtkWidget* bar = nullptr;
};

const char* what_happened(WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
    return "The window's page used more memory than it may and was stopped. It has been loaded again.";
  }
  return "The window's page stopped unexpectedly. It has been loaded again.";
}

void tell(Recovery& recovery, WebKitWebProcessTerminationReason reason) {
  // A bar left from an earlier crash goes first, so repeated crashes do not stack bars.
  if (recovery.bar) gtk_widget_destroy(recovery.bar);
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(what_happened(reason));
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  g_signal_connect(bar, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // Closing the bar destroys it, so the pointer is cleared here; otherwise the next crash would
  // destroy a widget already gone.
  g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                     auto* recovery = static_cast<Recovery*>(data);
                     if (recovery->bar == gone) recovery->bar = nullptr;
                   }),
                   &recovery);
  gtk_box_pack_start(recovery.box, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  recovery.bar = bar;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* recovery = static_cast<Recovery*>(data);
  g_printerr("The web process ended (%s); loading the page again.\n",
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit exceeded" : "crashed");
  tell(*recovery, reason);
  // This is the address given at registration, wherever the view had gone since.
  webkit_web_view_load_uri(view, recovery->page_uri.c_str());
}

}  // namespace

void reload_page_when_its_process_dies(WebKitWebView* view, GtkBox* box, const char* page_uri) {
  // The address is copied into the record, so the caller's string need not outlive this call; the
  // box is held without a reference.
  auto* recovery = new Recovery{box, page_uri};
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated), recovery,
                        +[](gpointer data, GClosure*) { delete static_cast<Recovery*>(data); }, GConnectFlags(0));
}

}  // namespace quirel
