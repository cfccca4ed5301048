#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "ai/tools/file_info_tool.h"
#include "tools_test_support.h"

namespace quirel {
namespace {

class FileInfo : public testing::ToolsTest {};

TEST_F(FileInfo, SizesAndTypeNames) {
  const std::pair<uint64_t, const char*> sizes[] = {
      {0, "0 B"},          {1023, "1023 B"},        {1024, "1.0 KB"},         {1536, "1.5 KB"},
      {2048, "2.0 KB"},    {1048575, "1024.0 KB"},  {1048576, "1.0 MB"},      {1073741824, "1.0 GB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(readable_size(bytes), text) << bytes;

  const std::pair<const char*, const char*> types[] = {
      {"main.py", "Python source"},  {"README.MD", "Markdown document"}, {"MAKEFILE", "File"},
      {"makefile", "Makefile"},      {"package.json", "Node.js manifest"}, {"Cargo.toml", "Cargo manifest"},
      {"tsconfig.json", "JSON data"}, {".env", "File"},                   {"local.env", "Environment config"},
      {".gitignore", "Git ignore rules"}, {"notes", "File"},             {"a.tar.gz", "Gzip archive"},
  };
  for (const auto& [name, type] : types) EXPECT_EQ(file_type_name(name), type) << name;
}

TEST_F(FileInfo, AFileAndAFolder) {
  // 80 lines in 2048 bytes.
  std::string body;
  for (int i = 0; i < 80; ++i) body += std::string(i < 48 ? 25 : 24, 'x') + "\n";
  auto path = workspace.write("main.py", body);
  ::chmod(path.c_str(), 0644);
  struct utimbuf times {1740824100, 1740824100};  // 2025-03-01 10:15:00 UTC
  ::utime(path.c_str(), &times);
  auto info = result("file_info", Json{{"path", "main.py"}});
  EXPECT_FALSE(info.is_error);
  EXPECT_EQ(info.content, "Path: " + ws() +
                              "/main.py\nType: Python source\nSize: 2.0 KB (2048 bytes)\nLines: 80\nModified: "
                              "2025-03-01 10:15:00 UTC\nPermissions: 644");

  auto locked = workspace.write("locked.txt", "a\nb");
  ::chmod(locked.c_str(), 0444);
  auto locked_info = result("file_info", Json{{"path", "locked.txt"}}).content;
  EXPECT_NE(locked_info.find("\nLines: 2\n"), std::string::npos) << locked_info;
  EXPECT_TRUE(locked_info.ends_with("\nPermissions: 444\nReadonly: yes")) << locked_info;

  workspace.write("sub/a", "");
  workspace.write("sub/.b", "");
  auto folder = result("file_info", Json{{"path", "sub"}}).content;
  EXPECT_TRUE(folder.starts_with("Path: " + ws() + "/sub\nType: Directory\nChildren: 2\nModified: ")) << folder;
  EXPECT_EQ(folder.find("Size:"), std::string::npos);
  EXPECT_TRUE(result("file_info", Json::object()).content.starts_with("Path: " + ws() + "\nType: Directory\n"));
}

TEST_F(FileInfo, LineCounts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<int> lines;
  };
  const Case cases[] = {
      {"three.txt", "a\nb\nc\n", 3},
      {"two.txt", "a\nb", 2},
      {"empty.txt", "", 0},
      {"latin1.txt", "caf\xe9\n", std::nullopt},
      {"image.png", "\x89PNG\r\n\x1a\n", std::nullopt},
      // Read in pieces of 64 KiB: characters and faults across their seams.
      {"seam.txt", std::string(65535, 'a') + "\xc3\xa9\n" + std::string(70000, 'b'), 2},
      {"wide_seam.txt", std::string(65534, 'a') + "\xf0\x9f\x98\x80\n", 1},
      {"cut_at_end.txt", std::string(65535, 'a') + "\xc3", std::nullopt},
      {"bad_after_seam.txt", std::string(65536, 'a') + "\xff" + std::string(10, 'c'), std::nullopt},
      {"bad_before_seam.txt", std::string(65535, 'a') + "\xff" + std::string(10, 'c'), std::nullopt},
  };
  for (const auto& c : cases) {
    workspace.write(c.name, c.bytes);
    auto info = result("file_info", Json{{"path", c.name}}).content;
    auto at = info.find("\nLines: ");
    if (!c.lines) {
      EXPECT_EQ(at, std::string::npos) << c.name;
      continue;
    }
    EXPECT_NE(info.find("\nLines: " + std::to_string(*c.lines) + "\n"), std::string::npos) << c.name << ": " << info;
  }

  auto missing = result("file_info", Json{{"path", "missing.txt"}});
  EXPECT_EQ(missing.content, "Failed to read metadata: No such file or directory (os error 2)");
  EXPECT_TRUE(missing.is_error);
  EXPECT_EQ(result("file_info", Json{{"path", "/etc"}}).content, denied("/etc"));
}

}  // namespace
}  // namespace quirel
