/*
 * Gathers the start-up configuration in one AppConfig: fixed identity, window and security policy,
 * plus folders worked out from the user's environment.
 */
#include "shell/app_configuration.h"

#include <glib.h>

#include "framework/version.h"
#include "shell/data_dir.h"

namespace quirel {

AppConfig build_app_configuration() {
  AppConfig config;
  config.package = PackageInfo{"Quirel", kAppVersion, "com.quirel.markdown", "Quirel Team",
                               "Quirel \u2014 Markdown Reader & Converter"};
  config.window = WindowConfig{"main", "Quirel", 1100, 720, 680, 480};
  config.content_security_policy = kContentSecurityPolicy;
  config.assets = built_in_assets();
  config.window_state_file = quirel_dir() / ".window-state.json";
  // Needs config.package filled in first, since the identifier names both web folders below GLib's
  // per-user data and cache directories.
  config.web_data_dir = std::filesystem::path(g_get_user_data_dir()) / config.package.identifier;
  config.web_cache_dir = std::filesystem::path(g_get_user_cache_dir()) / config.package.identifier;
  return config;
}

}  // namespace quirel
