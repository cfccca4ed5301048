// The custom schemes of the web view: quirel://localhost/ serves the
// built-in interface under its security policy; asset://localhost/<encoded
// absolute path> serves local files for images (one byte range of up to
// 1 MiB on its own, when asked for); quirel-preview://localhost/ serves the
// HTML previews under a policy of their own.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/asset_table.h"
#include "framework/preview_pages.h"
#include "framework/result.h"

namespace quirel {

inline constexpr const char* kAppOrigin = "quirel://localhost";

struct SchemeConfig {
  AssetTable assets;
  std::string content_security_policy;
  // Opens a local file the page asks for through the asset scheme, or
  // refuses it; the descriptor becomes the scheme's.
  std::function<Result<int>(const std::filesystem::path&)> asset_open;
  std::shared_ptr<const PreviewPages> previews;
};

void register_schemes(WebKitWebContext* context, SchemeConfig config);

}  // namespace quirel
