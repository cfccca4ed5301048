// Files dragged onto the window from another program. The web view hands
// its page no files from such a drag (only the type "text/uri-list"), so the
// drop is taken here: the local files it names reach the page as the event
// "files-dropped" { paths }, in the order dropped. Every end of a drag over
// the window, a drop or a leave, is told to the page as "drag-ended", so that
// its drop overlay always goes. Drags that start inside the window stay the
// web view's own.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/app_handle.h"

namespace quirel {

void attach_drop_target(WebKitWebView* view, std::shared_ptr<EventSink> events);

// The local paths of a "text/uri-list" drop, in order; other addresses are left out.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

}  // namespace quirel
