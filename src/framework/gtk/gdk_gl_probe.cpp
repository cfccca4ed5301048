/*
 * Steers GDK's GL set-up through the process environment, which doubles as the only state kept
 * between the two calls.
 */
#include "framework/gtk/gdk_gl_probe.h"

#include <glib.h>

#include <cstring>

namespace quirel {

namespace {

constexpr const char* kGdkGl = "GDK_GL";

// WebKit takes any value but "0" as off.
bool dmabuf_renderer_off() {
  const char* value = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  return value && std::strcmp(value, "0") != 0;
}

}  // namespace

bool skip_gdk_gl_probe() {
  if (g_getenv(kGdkGl) || !dmabuf_renderer_off()) return false;
  return g_setenv(kGdkGl, "disable", FALSE);
}

// Removes any value, so call it only after skip_gdk_gl_probe returned true; otherwise the user's
// own setting is lost.
void end_gdk_gl_probe_skip() { g_unsetenv(kGdkGl); }

}  // namespace quirel
