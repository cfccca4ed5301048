// The yardsticks for the start-up benchmark: a bare WebKitGTK window with
// nothing else of the application, showing either a one-line page (the floor
// no WebKitGTK window can beat) or the app's own built-in page from the same
// scheme. It prints the moment the page has loaded and ends, or stays open
// with --stay so that its memory at idle can be read. Its web process
// collects and gives memory back as the app's does.
// Usage: quirel_bare_window [--one-line] [--stay]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "framework/asset_table.h"
#include "framework/gtk/schemes.h"
#include "framework/gtk/web_memory.h"

int main(int argc, char** argv) {
  quirel::tune_script_heap();
  gtk_init(&argc, &argv);
  bool one_line = false;
  bool stay = false;
  for (int i = 1; i < argc; ++i) {
    one_line = one_line || std::strcmp(argv[i], "--one-line") == 0;
    stay = stay || std::strcmp(argv[i], "--stay") == 0;
  }
  WebKitWebContext* context = quirel::new_web_context(nullptr);
  if (!one_line) quirel::register_schemes(context, quirel::SchemeConfig{quirel::built_in_assets(), "", nullptr, nullptr});
  GtkWidget* view = webkit_web_view_new_with_context(context);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (!stay) {
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       std::printf("page ready at %" G_GINT64_FORMAT " us\n", g_get_real_time());
                       std::fflush(stdout);
                       gtk_main_quit();
                     }),
                     nullptr);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (one_line) {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>Hello.</p>", nullptr);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quirel://localhost/index.html");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
