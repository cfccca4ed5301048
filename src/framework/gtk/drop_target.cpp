/*
 * Takes file drops from other programs before the web view sees them, and turns them into events
 * for the page. The work spans two signals: the drop handler claims the drop and requests its
 * data, and the data handler converts the addresses, closes the drag and emits. One heap object,
 * shared by the three handlers, carries the event sink and the flag that ties a request to its
 * reply.
 */
#include "framework/gtk/drop_target.h"

namespace quirel {

namespace {

constexpr const char* kUriList = "text/uri-list";

// Allocated once per view and freed together with the "drag-leave" connection.
struct DropTarget {
  std::shared_ptr<EventSink> events;
  // A drop whose data this target asked for; the web view's own requests pass by.
  bool awaiting_data = false;
};

bool offers_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    // Atoms are interned, so equal names give the same pointer and no strings are compared.
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

// Ahead of the web view's own handlers, which run after these.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* target = static_cast<DropTarget*>(data);
  // FALSE leaves the drop to the web view: it began in this program or carries no file list.
  if (gtk_drag_get_source_widget(context) != nullptr || !offers_uri_list(context)) return FALSE;
  // Set ahead of the request, because the data handler ignores whatever arrives while this is
  // false.
  target->awaiting_data = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  auto* target = static_cast<DropTarget*>(data);
  if (!target->awaiting_data) return;
  target->awaiting_data = false;
  // Keeps the web view's own handler from also processing data it never asked for.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  auto paths = dropped_paths(uris);
  // Reports failure to the source when no local file was named; the FALSE says the source must not
  // delete its originals.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  target->events->emit("drag-ended", Json(nullptr));
  if (!paths.empty()) target->events->emit("files-dropped", Json{{"paths", paths}});
}

// GTK also sends a leave just before a drop, so one drop can emit "drag-ended" twice.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  static_cast<DropTarget*>(data)->events->emit("drag-ended", Json(nullptr));
}

}  // namespace

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* host = nullptr;
    // Null for an address that is not a file; escapes are decoded, so a%20b.txt comes back as "a
    // b.txt".
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // A file of another machine is no local file, whatever its path.
    if (path && (!host || g_strcmp0(host, "localhost") == 0)) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

void attach_drop_target(WebKitWebView* view, std::shared_ptr<EventSink> events) {
  auto* target = new DropTarget{std::move(events)};
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), target);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), target);
  // Only this connection frees the target; a second one doing so would delete it twice.
  // Disconnecting it alone would leave the other two handlers with a dangling pointer.
  g_signal_connect_data(view, "drag-leave", G_CALLBACK(on_drag_leave), target,
                        [](gpointer data, GClosure*) { delete static_cast<DropTarget*>(data); }, GConnectFlags(0));
}

}  // namespace quirel
