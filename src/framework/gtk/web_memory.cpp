#include "framework/gtk/web_memory.h"

namespace quirel {

namespace {

// The web process's footprint (its private anonymous memory) is checked every
// poll. Above the conservative share of the limit (80 MiB) it drops caches;
// above the strict share (120 MiB) it also collects the script heap and gives
// freed pages back. The page starts near 60 MiB and keeps under 30 MiB of
// live script objects whatever was read before, but without this the script
// heap keeps what earlier documents left until a full collection that rest
// never brings.
constexpr guint kMemoryLimitMiB = 400;
constexpr double kConservativeShare = 0.2;
constexpr double kStrictShare = 0.3;
constexpr double kPollSeconds = 5;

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
