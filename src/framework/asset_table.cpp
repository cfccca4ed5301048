/*
 * Looks up files in a sorted array of entries, each pointing at one compressed stretch of a shared
 * blob, and decompresses a file afresh on each request. serve() turns a request path into
 * candidate keys, takes the first that find() knows, has get() unpack it and adds its content
 * type. The table holds only pointers, so the entries and the blob must outlive it and its copies.
 */
#include "framework/asset_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "framework/brotli.h"

namespace quirel {

AssetTable::AssetTable(const AssetEntry* entries, size_t count, const unsigned char* blob)
    : entries_(entries), count_(count), blob_(blob) {}

const AssetEntry* AssetTable::find(std::string_view key) const {
  const AssetEntry* end = entries_ + count_;
  // The entries must be sorted by key in byte order, or the search misses keys that are there. It
  // stops at the first key not less than the wanted one, hence the test for equality.
  const AssetEntry* found =
      std::lower_bound(entries_, end, key, [](const AssetEntry& entry, std::string_view k) { return std::string_view(entry.key) < k; });
  return found != end && key == found->key ? found : nullptr;
}

std::vector<std::string> AssetTable::keys() const {
  std::vector<std::string> keys;
  for (size_t i = 0; i < count_; ++i) keys.emplace_back(entries_[i].key);
  return keys;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(std::string_view(reinterpret_cast<const char*>(blob_) + entry->offset, entry->size));
}

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  std::string path(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.front() != '/') path.insert(0, "/");
  // For "settings" this tries /settings, /settings.html, /settings/index.html and then
  // /index.html.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (!find(candidate)) continue;
    auto bytes = get(candidate);
    // A known key whose stream is damaged ends the lookup; later candidates are not tried.
    if (!bytes) return std::nullopt;
    // Worked out before the bytes are moved away, as it may read them.
    auto type = content_type_for(candidate, *bytes);
    return ServedAsset{candidate, std::move(*bytes), std::move(type)};
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
      {".html", "text/html"},       {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".webp", "image/webp"},      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},       {".txt", "text/plain"},
      {".wasm", "application/wasm"}, {".map", "application/json"}};
  // Case matters: app.js.map is application/json, while LOGO.PNG is left to the leading bytes
  // below.
  for (const auto& [extension, type] : kByExtension) {
    if (path.ends_with(extension)) return std::string(type);
  }
  if (bytes.starts_with("wOF2")) return "font/woff2";
  if (bytes.starts_with("wOFF")) return "font/woff";
  if (bytes.starts_with("\x89PNG")) return "image/png";
  return "application/octet-stream";
}

}  // namespace quirel
