/*
 * Checks when skip_gdk_gl_probe sets GDK_GL to "disable" and that end_gdk_gl_probe_skip takes it
 * away again. Both work through the process environment, so each case sets or clears both
 * variables before the call.
 */
#include "framework/gtk/gdk_gl_probe.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quirel {
namespace {

// Copies the value, since a later change to the environment may invalidate the pointer from
// g_getenv.
std::optional<std::string> variable(const char* name) {
  const char* value = g_getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void put(const char* name, const std::optional<std::string>& value) {
  if (value) g_setenv(name, value->c_str(), TRUE);
  else g_unsetenv(name);
}

TEST(GdkGlProbe, SkippedOnlyWithWebKitsDmabufRendererOffAndNoChoiceOfTheUsers) {
  struct Case {
    std::optional<std::string> dmabuf_off;
    std::optional<std::string> users_gdk_gl;
    bool skipped;
  };
  const Case cases[] = {
      {"1", std::nullopt, true},
      {"yes", std::nullopt, true},
      {std::nullopt, std::nullopt, false},
      {"0", std::nullopt, false},
      {"1", "always", false},
  };
  for (const auto& c : cases) {
    put("WEBKIT_DISABLE_DMABUF_RENDERER", c.dmabuf_off);
    put("GDK_GL", c.users_gdk_gl);
    SCOPED_TRACE(c.dmabuf_off.value_or("(unset)") + " / " + c.users_gdk_gl.value_or("(unset)"));
    EXPECT_EQ(skip_gdk_gl_probe(), c.skipped);
    // When nothing is skipped, the user's own value, or its absence, must come through unchanged.
    EXPECT_EQ(variable("GDK_GL"), c.skipped ? std::optional<std::string>("disable") : c.users_gdk_gl);
    if (c.skipped) {
      end_gdk_gl_probe_skip();
      EXPECT_EQ(variable("GDK_GL"), std::nullopt) << "a child process would inherit the request";
    }
  }
  // The environment outlives the test, so the last case must not leak into others.
  g_unsetenv("GDK_GL");
  g_unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
}

}  // namespace
}  // namespace quirel
