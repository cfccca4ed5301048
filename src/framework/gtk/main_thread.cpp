#include "framework/gtk/main_thread.h"

#include <glib.h>

namespace quirel {

void run_on_main_thread(std::function<void()> work) {
  // An idle source of the default context, never g_main_context_invoke: that
  // runs the work at once when called on the main thread.
  auto* heap = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace quirel
