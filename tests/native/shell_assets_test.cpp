/*
 * Compares the built-in asset table with the folder of interface files it should mirror, then
 * checks how paths are served and typed. get wants the exact key, while serve answers an unknown
 * path with the page.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/asset_table.h"
#include "framework/files.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

TEST(AssetTable, EveryBuiltFileDecompressesToItsBytes) {
  AssetTable table = built_in_assets();
  fs::path dist = QUIREL_UI_DIST;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys are the path below the folder with a leading slash and forward slashes, such as
    // /assets/a.js.
    auto key = "/" + fs::relative(entry.path(), dist).generic_string();
    auto bytes = table.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, *read_whole_file(entry.path())) << key;
  }
  // The loop proves that each file has a key; equal counts prove that the table has no key without
  // a file.
  EXPECT_EQ(table.keys().size(), files);
  EXPECT_FALSE(table.get("/INDEX.HTML"));
  EXPECT_FALSE(table.get("index.html"));
}

TEST(AssetTable, PageLookupFallsBackToThePage) {
  AssetTable table = built_in_assets();
  auto root = table.serve("/");
  auto page = table.serve("/index.html");
  auto unknown = table.serve("/no/such/file");
  ASSERT_TRUE(root && page && unknown);
  EXPECT_EQ(root->bytes, page->bytes);
  EXPECT_EQ(unknown->key, "/index.html");
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
  // Matches only a script tag without attributes, so a tag that loads a file by src may stay in
  // the page.
  EXPECT_EQ(page->bytes.find("<script>"), std::string::npos);
  for (const auto& key : table.keys()) {
    // The size check comes first because size() - 3 would wrap around for a shorter key and substr
    // would throw.
    if (key.size() > 3 && key.substr(key.size() - 3) == ".js") EXPECT_EQ(table.serve(key)->content_type, "text/javascript");
    if (key.size() > 4 && key.substr(key.size() - 4) == ".css") EXPECT_EQ(table.serve(key)->content_type, "text/css");
  }
}

// The two unknown.bin rows share a path, so only the bytes can tell them apart: the wOFF signature
// gives font/woff, and unrecognised bytes give application/octet-stream.
TEST(AssetTable, ContentTypes) {
  struct Case {
    const char* path;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"/assets/pdf.worker-x.mjs", "", "text/javascript"},
      {"/assets/a.js", "", "text/javascript"},
      {"/assets/a.css", "", "text/css"},
      {"/index.html", "", "text/html"},
      {"/assets/font-latin-400.woff2", "wOF2", "font/woff2"},
      {"/assets/unknown.bin", "wOFF....", "font/woff"},
      {"/assets/unknown.bin", "????", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path;
}

}  // namespace
}  // namespace quirel
