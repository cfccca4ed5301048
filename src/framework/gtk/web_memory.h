// How the web view's processes hold memory: the page is one long-lived
// application, so what earlier documents left behind must go back.
#pragma once

#include <webkit2/webkit2.h>

namespace quirel {

// Makes the web processes collect their whole script heap each time. Call
// first in main, before any thread starts: it sets the process environment,
// which the web processes inherit.
void prefer_whole_heap_collections();

// A web context over `data` whose web processes give memory back once they
// hold more than the page needs. Call before the first web process starts.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data);

}  // namespace quirel
