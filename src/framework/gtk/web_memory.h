// How the web view's processes hold memory: the page is one long-lived
// application, so what earlier documents left behind must go back, and a
// page that makes garbage fast (a flooding terminal) must not pile it up.
#pragma once

#include <webkit2/webkit2.h>

namespace quirel {

// Makes the web processes collect their whole script heap each time, once the
// heap has grown by a fixed share of what lived after the last collection,
// however fast the page allocates, and leaves the engine's top compiler tier
// out. Call
// first in main, before any thread starts: it sets the process environment,
// which the web processes inherit.
void tune_script_heap();

// A web context over `data` (null: a new one) whose web processes give memory
// back once they hold more than the page needs. Call before the first web
// process starts.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data);

}  // namespace quirel
