#include "framework/gtk/web_memory.h"

namespace quirel {

namespace {

// The web process's footprint (its private anonymous memory) is checked every
// poll. Above the conservative share of the limit it drops caches; above the
// strict share it also collects the script heap and returns freed pages. The
// page starts near 60 MiB and a document being read rarely needs more than
// the strict level, so what earlier documents left behind goes back within a
// poll or two of rest, while a large document is not collected at every turn.
constexpr guint kMemoryLimitMiB = 400;
constexpr double kConservativeShare = 0.2;
constexpr double kStrictShare = 0.3;
constexpr double kPollSeconds = 10;

}  // namespace

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeShare);
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictShare);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", settings, nullptr));
  webkit_memory_pressure_settings_free(settings);
  return context;
}

}  // namespace quirel
