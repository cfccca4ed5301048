/*
 * Passes the URI to GIO's asynchronous launcher, with no callback to collect the result.
 */
#include "framework/desktop.h"

#include <gio/gio.h>

namespace quirel {

void open_with_default_program(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quirel
