// The command channel between the page and the host, and the event channel
// back. The message handler lives in a private script world whose bridge is
// injected into the top frame of the app's own origin only, so a frame of any
// other origin (or any sub-frame) has no way to reach a command. Answers come
// back as message events of the top window, raised by the host in the page's
// own world; a large one comes in pieces between the window's own work, and
// answers and events reach the page in the order they were sent. An event's
// bytes go to the web process's extension as bytes, which hands them to the
// page; the script call with base64 text costs the page several times as much.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/app_handle.h"
#include "framework/gtk/application.h"

namespace quirel {

// Handles the framework's own facilities ("framework:…" names); answers
// whether the name was one of them.
using FrameworkCalls = std::function<bool(const std::string& name, const Json& args, IpcResponder respond)>;

// Answers go back to `view`'s top frame.
void attach_ipc_channel(WebKitWebView* view, IpcHandler commands, FrameworkCalls framework);

// Delivers events to one web view, in emission order, from any thread.
// Events emitted while no view exists are dropped.
class WebViewEvents final : public EventSink {
 public:
  // `bytes_road`: the view's web process has the extension that hands bytes
  // to the page (framework/gtk/web_extension.h); without it they go as base64.
  void set_view(WebKitWebView* view, bool bytes_road = false);
  void emit(std::string_view event, const Json& payload) override;
  void emit_with_bytes(std::string_view event, Json payload, const std::string& key, std::string bytes) override;

 private:
  WebKitWebView* view_ = nullptr;  // touched on the main thread only
  bool bytes_road_ = false;
};

}  // namespace quirel
