// A web process that dies (a crash in the engine, or the memory it may use
// exceeded) takes the page with it and leaves a blank window. The view is
// then given its page again, and a bar above it tells the user what happened.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quirel {

// Watches `view`, packed in `box`, and loads `page_uri` again each time its
// web process ends other than on the app's own request.
void reload_page_when_its_process_dies(WebKitWebView* view, GtkBox* box, const char* page_uri);

}  // namespace quirel
