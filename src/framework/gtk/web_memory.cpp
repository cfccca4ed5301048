#include "framework/gtk/web_memory.h"

namespace quirel {

namespace {

// The web process's footprint (its private anonymous memory) is checked every
// poll. Above the conservative share of the limit (80 MiB) it drops caches;
// above the strict share (120 MiB) it also collects the script heap and gives
// freed pages back. The page starts near 60 MiB; the default levels lie near
// 1 and 1.5 GiB, far above anything one reader needs.
constexpr guint kMemoryLimitMiB = 400;
constexpr double kConservativeShare = 0.2;
constexpr double kStrictShare = 0.3;
constexpr double kPollSeconds = 5;

// The script engine collects in generations by default: young objects often,
// the whole heap only once it has grown far past what lived at the last full
// collection. What a document leaves behind has aged by the time the next one
// opens, and with no allocation at rest no full collection comes, so the heap
// stayed at hundreds of MiB of garbage. Live objects stay under 30 MiB here, so
// collecting the whole heap every time costs little. The web process inherits
// the setting; one the user set themselves wins.
constexpr const char* kWholeHeapCollections = "JSC_useGenerationalGC";

}  // namespace

void prefer_whole_heap_collections() { g_setenv(kWholeHeapCollections, "0", FALSE); }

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
