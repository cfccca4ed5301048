// The built-in interface: every file of the interface build, one Brotli
// stream each, compiled into the executable and looked up by exact path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirel {

struct AssetEntry {
  const char* key;  // "/index.html", "/assets/<file>"
  size_t offset;
  size_t size;
};

struct ServedAsset {
  std::string key;
  std::string bytes;
  std::string content_type;
};

class AssetTable {
 public:
  AssetTable(const AssetEntry* entries, size_t count, const unsigned char* blob);

  // The decompressed bytes of one key; nothing for an unknown key or a
  // stream that does not decompress.
  std::optional<std::string> get(std::string_view key) const;
  std::vector<std::string> keys() const;

  // The page's lookup: the path, path + ".html", path + "/index.html", then
  // the page itself, so any unknown path shows the page.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

 private:
  const AssetEntry* find(std::string_view key) const;

  const AssetEntry* entries_;
  size_t count_;
  const unsigned char* blob_;
};

// Content type by file-name extension, then by content for the rest.
std::string content_type_for(std::string_view path, std::string_view bytes);

// The table generated at build time from the interface's dist folder.
AssetTable built_in_assets();

}  // namespace quirel
