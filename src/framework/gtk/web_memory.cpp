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
// collecting the whole heap every time costs little.
constexpr const char* kWholeHeapCollections = "JSC_useGenerationalGC";

// On a machine with 16 GiB of memory or more the engine lets the heap grow to
// four times what lives and, while it collects more than once a second, lets
// 256 MiB of garbage pile up before the next collection: a terminal flood
// makes garbage that fast (xterm.js leaves some for every line), and the web
// process grew by 270 MiB. Below that threshold the heap grows in proportion
// to what lives, whatever the pace; the threshold is put beyond any machine.
// The proportion is lowered from 2 to 1.5: a 60 s flood then grows the web
// process by 20-36 MiB rather than 40-50, and costs no measurable speed.
constexpr const char* kAggressiveHeapThreshold = "JSC_aggressiveHeapThresholdInMB";
constexpr const char* kNoMachineThatLarge = "1073741824";
constexpr const char* kHeapGrowthFactor = "JSC_smallHeapGrowthFactor";
constexpr const char* kHeapGrowth = "1.5";

// The engine's top compiler tier has crashed in its compile threads on a
// document of a million link definitions over several lines, for a user
// without root's capabilities (never as root). The tiers below it keep the
// page quick enough for a reader.
constexpr const char* kTopCompilerTier = "JSC_useFTLJIT";

}  // namespace

// A setting the user made themselves wins.
void tune_script_heap() {
  g_setenv(kWholeHeapCollections, "0", FALSE);
  g_setenv(kAggressiveHeapThreshold, kNoMachineThatLarge, FALSE);
  g_setenv(kHeapGrowthFactor, kHeapGrowth, FALSE);
  g_setenv(kTopCompilerTier, "false", FALSE);
}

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
