// The yardstick for the start-up benchmark: a bare WebKitGTK window that
// loads the same built-in page from the same scheme, with nothing else of
// the application, and ends when the page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/asset_table.h"
#include "framework/gtk/schemes.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  quirel::register_schemes(context, quirel::SchemeConfig{quirel::built_in_assets(), "", nullptr});
  GtkWidget* view = webkit_web_view_new_with_context(context);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) gtk_main_quit();
                   }),
                   nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quirel://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
