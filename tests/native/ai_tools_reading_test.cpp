#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tools_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

class ReadingTools : public testing::ToolsTest {};

// Every file tool that reads a file it was named: a named pipe answers at
// once instead of waiting for a writer, and a file past the readers' 10 MiB
// is refused before it is read.
TEST_F(ReadingTools, PipesAndHugeFilesAnswerAtOnce) {
  auto pipe = workspace.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto huge = workspace.path() / "huge.txt";
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, 10485761);
  workspace.write("small.txt", "a\n");
  const std::string in = ws();
  struct Case {
    const char* tool;
    Json arguments;
    std::string answer;
  };
  Json edits = Json::array({Json{{"action", "insert"}, {"line_start", 1}, {"content", "x"}}});
  const Case cases[] = {
      {"read_file", Json{{"path", "pipe"}}, "Error: Not a valid file"},
      {"edit_file", Json{{"path", "pipe"}, {"edits", edits}}, "Failed to read file: Not a valid file"},
      {"diff_files", Json{{"path_a", "pipe"}, {"path_b", "small.txt"}}, "Failed to read " + in + "/pipe: Not a valid file"},
      {"diff_files", Json{{"path_a", "small.txt"}, {"path_b", "pipe"}}, "Failed to read " + in + "/pipe: Not a valid file"},
      {"edit_file", Json{{"path", "huge.txt"}, {"edits", edits}}, "Failed to read file: File too large (over 10MB)"},
      {"diff_files", Json{{"path_a", "huge.txt"}, {"path_b", "small.txt"}},
       "Failed to read " + in + "/huge.txt: File too large (over 10MB)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result(c.tool, c.arguments).content, c.answer) << c.tool << " " << c.arguments.dump();
  }
  auto info = result("file_info", Json{{"path", "pipe"}});
  EXPECT_FALSE(info.is_error);
  EXPECT_EQ(info.content.find("Lines:"), std::string::npos) << info.content;
  EXPECT_NE(result("file_info", Json{{"path", "huge.txt"}}).content.find("\nLines: 1\n"), std::string::npos);
}

TEST_F(ReadingTools, ListDirectory) {
  workspace.mkdir("src");
  workspace.write("README.md", "r");
  workspace.write(".hidden", "h");
  workspace.mkdir("empty");
  workspace.mkdir("many");
  for (int i = 0; i < 501; ++i) workspace.write("many/f" + std::to_string(1000 + i), "");

  EXPECT_EQ(result("list_directory", Json::object()).content, "empty/\nmany/\nsrc/\n.hidden\nREADME.md");
  EXPECT_EQ(result("list_directory", Json{{"path", 5}}).content, "empty/\nmany/\nsrc/\n.hidden\nREADME.md");
  auto empty = result("list_directory", Json{{"path", "empty"}});
  EXPECT_EQ(empty.content, "");
  EXPECT_FALSE(empty.is_error);

  auto many = result("list_directory", Json{{"path", "many"}}).content;
  EXPECT_TRUE(many.starts_with("(showing 500/501)\nf1000\nf1001\n")) << many.substr(0, 60);
  EXPECT_TRUE(many.ends_with("\nf1499"));

  EXPECT_EQ(result("list_directory", Json{{"path", "README.md"}}).content, "Error: Not a valid directory");
  auto outside = result("list_directory", Json{{"path", "../"}});
  EXPECT_EQ(outside.content, denied("../"));
  EXPECT_TRUE(outside.is_error);
}

TEST_F(ReadingTools, ReadFile) {
  workspace.write("exact.txt", std::string(8000, 'a'));
  workspace.write("long.txt", std::string(8001, 'b'));
  std::string chinese;
  for (int i = 0; i < 3000; ++i) chinese += "中";
  workspace.write("chinese.md", chinese);
  workspace.write("gbk.txt", "\xc4\xe3\xba\xc3");  // 你好
  workspace.write(".env.local", "KEY=1");
  workspace.write(".zip", "not an archive");
  workspace.write("photo.JPG", "\xff\xd8");

  struct Case {
    const char* path;
    std::string content;
    bool is_error;
  };
  const std::string binary_hint =
      "), cannot be read as text. Use run_python tool with appropriate libraries (e.g. openpyxl for xlsx, Pillow for "
      "images).";
  const Case cases[] = {
      {"exact.txt", std::string(8000, 'a'), false},
      {"long.txt", std::string(8000, 'b') + "...\n\n(file too long, truncated, 8001 chars total)", false},
      {"chinese.md", chinese, false},
      {"gbk.txt", "你好", false},
      {".env.local", "KEY=1", false},
      {".zip", "not an archive", false},
      {"photo.JPG", "This file is binary format (.jpg" + binary_hint, true},
      {"diagram.svg", "This file is binary format (.svg" + binary_hint, true},
      {"archive.tar.gz", "This file is binary format (.gz" + binary_hint, true},
      {"", "Error: Not a valid file", false},
      {"missing.md", "Error: Not a valid file", false},
      {"/etc/hostname", denied("/etc/hostname"), true},
  };
  for (const auto& c : cases) {
    auto read = result("read_file", Json{{"path", c.path}});
    EXPECT_EQ(read.content, c.content) << c.path;
    EXPECT_EQ(read.is_error, c.is_error) << c.path;
  }

  std::string large(10485761, 'x');
  workspace.write("large.txt", large);
  EXPECT_EQ(result("read_file", Json{{"path", "large.txt"}}).content, "Error: File too large (over 10MB)");
}

TEST_F(ReadingTools, SearchAndGrep) {
  workspace.write("src/main.rs", "fn main() {\n    println!(\"Hello\");\n}\n");
  workspace.write("src/Makefile", "all:\n\techo hello\n");
  workspace.write("docs/hello.md", "# Greeting\nsay HELLO\n");
  workspace.write("bin.dat", std::string("hello\0world", 11));

  EXPECT_EQ(result("search_files", Json{{"query", "HELLO"}}).content, "docs/hello.md");
  EXPECT_EQ(result("search_files", Json{{"query", "  "}}).content, "No matching files found");
  EXPECT_EQ(result("search_files", Json{{"dir", "src"}, {"query", "main"}}).content, "main.rs");

  EXPECT_EQ(result("grep_files", Json{{"pattern", "hello"}, {"file_pattern", "*.RS"}}).content,
            "src/main.rs:2:     println!(\"Hello\");");
  EXPECT_EQ(result("grep_files", Json{{"pattern", "hello"}, {"file_pattern", "makefile"}}).content,
            "src/Makefile:2: \techo hello");
  EXPECT_EQ(result("grep_files", Json{{"dir", "docs"}, {"pattern", "hello"}}).content, "hello.md:2: say HELLO");
  EXPECT_EQ(result("grep_files", Json{{"pattern", "absent"}}).content, "No matching content found");

  fs::path sibling = workspace.path().parent_path();
  auto outside = result("grep_files", Json{{"dir", sibling.string()}, {"pattern", "hello"}});
  EXPECT_EQ(outside.content, denied(sibling.string()));
  EXPECT_TRUE(outside.is_error);
}

// With a home folder as the workspace, the protected places in it stay out
// of the answers even when the search starts inside one of them.
TEST_F(ReadingTools, ProtectedFilesAreSkipped) {
  workspace.write(".ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nkeydata\n");
  workspace.write(".ssh/config", "Host example\n");
  workspace.write("notes/keys.md", "where the PRIVATE KEY lives\n");

  EXPECT_EQ(result("grep_files", Json{{"dir", ".ssh"}, {"pattern", "private key"}}).content, "No matching content found");
  EXPECT_EQ(result("grep_files", Json{{"pattern", "private key"}}).content, "notes/keys.md:1: where the PRIVATE KEY lives");
  EXPECT_EQ(result("search_files", Json{{"dir", ".ssh"}, {"query", "id_"}}).content, "No matching files found");
  EXPECT_EQ(result("read_file", Json{{"path", ".ssh/id_ed25519"}}).content, "Error: Permission denied");
}

}  // namespace
}  // namespace quirel
