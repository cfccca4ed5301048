// The application's static configuration, handed to the framework before the
// event loop starts: identity, the one window, the page's security policy,
// the built-in assets and where the framework keeps its own files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.h"

#include "framework/asset_table.h"

namespace quirel {

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string authors;
  std::string description;
};

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Standard menu items carry the system's own behaviour.
enum class StandardItem {
  About,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  FullScreen,
  Minimize,
  Maximize,
};

struct MenuItem {
  enum class Kind { Custom, Standard, Separator } kind = Kind::Custom;
  std::string id;           // custom items
  std::string label;        // custom items; the About item's own label
  std::string accelerator;  // "CmdOrCtrl+O"; empty for none
  StandardItem standard = StandardItem::About;
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

struct AboutInfo {
  std::string name;
  std::string version;
  std::string copyright;
  std::string website;
  std::string website_label;
};

struct MenuBarModel {
  std::vector<Submenu> submenus;
  AboutInfo about;
};

struct AppConfig {
  PackageInfo package;
  WindowConfig window;
  std::string content_security_policy;
  std::optional<AssetTable> assets;
  // Opens a local file the page asks for through the asset protocol, or
  // refuses it with the reason.
  std::function<Result<int>(const std::filesystem::path&)> asset_open;
  // Where the window's size and position are kept between runs.
  std::filesystem::path window_state_file;
  // Local storage of the page.
  std::filesystem::path web_data_dir;
  std::filesystem::path web_cache_dir;
};

}  // namespace quirel
