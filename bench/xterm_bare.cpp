// Loads bench/xterm_bare.html in a bare WebKitGTK window and prints the
// milliseconds it reports in its title. Its web process collects and gives
// memory back as the app's does, so that both pages pay the same for garbage.
// Usage: quirel_xterm_bare FILE-URI
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "framework/gtk/web_memory.h"

int main(int argc, char** argv) {
  quirel::tune_script_heap();
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: quirel_xterm_bare FILE-URI\n");
    return 2;
  }
  GtkWidget* view = webkit_web_view_new_with_context(quirel::new_web_context(nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* web_view, GParamSpec*, gpointer) {
                     const char* title = webkit_web_view_get_title(web_view);
                     if (title && std::strncmp(title, "done ", 5) == 0) {
                       std::printf("%s\n", title + 5);
                       gtk_main_quit();
                     }
                   }),
                   nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
