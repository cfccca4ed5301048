#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "../bench/lcs_table_reference.h"
#include "ai/tools/line_diff.h"
#include "tools_test_support.h"
#include "workspace/read_file.h"
#include "workspace/snapshot_store.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

std::string render(const std::vector<DiffLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line.kind == DiffLine::Kind::Equal ? "=" : line.kind == DiffLine::Kind::Delete ? "-" : "+";
    out += std::to_string(line.line_a) + "," + std::to_string(line.line_b) + ":" + std::string(line.text) + "\n";
  }
  return out;
}

std::string numbered(int from, int to, std::string_view prefix = "") {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::string(prefix) + std::to_string(i) + "\n";
  return text;
}

TEST(LineDiff, TheCompactTableWalksAsTheFullTable) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 300; ++round) {
    // Few distinct lines make many ties; lengths cross word boundaries.
    std::uniform_int_distribution<int> length(0, round % 3 == 0 ? 300 : 12), letter(0, 2 + round % 4);
    std::vector<std::string> store_a(length(random)), store_b(length(random));
    for (auto& line : store_a) line = std::string(1, static_cast<char>('a' + letter(random)));
    for (auto& line : store_b) line = std::string(1, static_cast<char>('a' + letter(random)));
    std::vector<std::string_view> a(store_a.begin(), store_a.end()), b(store_b.begin(), store_b.end());
    ASSERT_EQ(render(align_lines(a, b)), render(reference::table_alignment(a, b))) << "round " << round;
  }
}

TEST(LineDiff, Hunks) {
  struct Case {
    const char* name;
    std::string a, b;
    uint64_t context;
    std::string hunks;
  };
  const std::string seven = numbered(1, 7);
  const Case cases[] = {
      {"B empty", "x\ny\n", "", 3, "@@ -1,2 +0,0 @@\n-x\n-y\n"},
      {"A empty", "", "x\ny\nz", 3, "@@ -0,0 +1,3 @@\n+x\n+y\n+z\n"},
      {"first line removed", numbered(1, 6), numbered(2, 6), 3, "@@ -1,4 +1,3 @@\n-1\n 2\n 3\n 4\n"},
      {"line added on top", numbered(1, 3), "0\n" + numbered(1, 3), 3, "@@ -1,3 +1,4 @@\n+0\n 1\n 2\n 3\n"},
      {"replaced lines: removed first", "a\nb\nc\n", "a\nB\nC\nc\n", 3, "@@ -1,3 +1,4 @@\n a\n-b\n+B\n+C\n c\n"},
      {"five unchanged between: one hunk", "x\n" + numbered(1, 5) + "y\n", "X\n" + numbered(1, 5) + "Y\n", 3,
       "@@ -1,7 +1,7 @@\n-x\n+X\n 1\n 2\n 3\n 4\n 5\n-y\n+Y\n"},
      {"six unchanged between: two hunks that touch", "x\n" + numbered(1, 6) + "y\n", "X\n" + numbered(1, 6) + "Y\n", 3,
       "@@ -1,4 +1,4 @@\n-x\n+X\n 1\n 2\n 3\n@@ -5,4 +5,4 @@\n 4\n 5\n 6\n-y\n+Y\n"},
      {"no context: each change alone", seven, numbered(1, 3) + "four\n" + numbered(5, 7), 0,
       "@@ -4,1 +0,0 @@\n-4\n@@ -0,0 +4,1 @@\n+four\n"},
      {"context beyond the files", seven, numbered(1, 3) + numbered(5, 7), UINT64_MAX,
       "@@ -1,7 +1,6 @@\n 1\n 2\n 3\n-4\n 5\n 6\n 7\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_texts("A", c.a, "B", c.b, c.context), "--- A\n+++ B\n" + c.hunks) << c.name;
  }
  EXPECT_EQ(compare_texts("A", "", "B", "", 3), "Files are identical.");
  EXPECT_EQ(compare_texts("A", "a\r\nb\r\n", "B", "a\nb", 3), "Files are identical.");
}

TEST(LineDiff, FilesOverTenThousandLinesComparePositions) {
  std::string ten_thousand = numbered(1, 10000);
  std::string shifted = "0\n" + numbered(1, 9999);
  EXPECT_TRUE(compare_texts("A", ten_thousand, "B", shifted, 3).starts_with("--- A\n+++ B\n@@ -1,3 +1,4 @@\n+0\n"));

  std::string expected = "--- A\n+++ B\n(simple comparison, files too large for LCS)\n\n";
  EXPECT_EQ(compare_texts("A", ten_thousand + "x\n", "B", ten_thousand, 3),
            expected + "Line 10001:\n-x\n+\n\nLine count: 10001 vs 10000\n\nTotal differences: 1\n");
  EXPECT_EQ(compare_texts("A", ten_thousand + "\n", "B", ten_thousand + "\n" + "\n", 3),
            expected + "\nLine count: 10001 vs 10002\n\nTotal differences: 0\n");

  std::string changed = numbered(1, 250, "x") + numbered(251, 10001);
  std::string out = compare_texts("A", numbered(1, 10001), "B", changed, 3);
  EXPECT_TRUE(out.ends_with("Line 200:\n-200\n+x200\n\n... and 50 more differences (showing first 200)\n\nTotal "
                            "differences: 250\n"))
      << out.substr(out.size() - 120);
  EXPECT_EQ(out.find("Line 201:"), std::string::npos);
}

class DiffTool : public testing::ToolsTest {
 protected:
  DiffTool() {
    const char* home = std::getenv("HOME");
    if (home) saved_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  ~DiffTool() override {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
  }
  fs::path snapshots_of(const std::string& resolved) const {
    return home_.path() / ".local/share/quirel/snapshots" / path_hash(resolved);
  }

  testing::TempDir home_;
  std::optional<std::string> saved_home_;
};

TEST_F(DiffTool, TwoFilesAndTheirArguments) {
  workspace.write("a.txt", "1\n2\n3\n");
  workspace.write("b.txt", "1\n2\nthree\n");
  const std::string a = ws() + "/a.txt", b = ws() + "/b.txt";
  const std::string diff = "--- " + a + "\n+++ " + b + "\n@@ -1,3 +1,3 @@\n 1\n 2\n-3\n+three\n";
  for (Json lines : {Json(3), Json(2.0), Json(-1), Json("1"), Json(nullptr)}) {
    auto compared = result("diff_files", Json{{"path_a", "a.txt"}, {"path_b", b}, {"context_lines", lines}});
    EXPECT_EQ(compared.content, diff) << lines;
    EXPECT_FALSE(compared.is_error);
  }
  EXPECT_EQ(result("diff_files", Json{{"path_a", "a.txt"}, {"path_b", "b.txt"}, {"context_lines", 0}}).content,
            "--- " + a + "\n+++ " + b + "\n@@ -3,1 +0,0 @@\n-3\n@@ -0,0 +3,1 @@\n+three\n");

  workspace.write("image.png", "\x89PNG\r\n\x1a\n\xff");
  struct Case {
    Json arguments;
    std::string content;
  };
  const Case failures[] = {
      {Json{{"path_a", "../a.txt"}, {"path_b", "b.txt"}}, denied("../a.txt")},
      {Json{{"path_a", "a.txt"}, {"path_b", "/etc/hostname"}}, denied("/etc/hostname")},
      {Json{{"path_a", "missing.txt"}, {"path_b", "../nothing"}},
       "Failed to read " + ws() + "/missing.txt: No such file or directory (os error 2)"},
      {Json{{"path_a", "image.png"}, {"path_b", "a.txt"}},
       "Failed to read " + ws() + "/image.png: stream did not contain valid UTF-8"},
  };
  for (const auto& c : failures) {
    auto compared = result("diff_files", c.arguments);
    EXPECT_EQ(compared.content, c.content);
    EXPECT_TRUE(compared.is_error);
  }
  EXPECT_EQ(result_in("", "diff_files", Json{{"path_a", a}}).content, denied(a));

  workspace.write(".ssh/id_rsa", "KEY\n");
  EXPECT_EQ(result("diff_files", Json{{"path_a", "a.txt"}, {"path_b", ".ssh/id_rsa"}}).content,
            "Failed to read " + ws() + "/.ssh/id_rsa: Permission denied");
}

TEST_F(DiffTool, TheNewestSnapshotIsSideB) {
  workspace.write("doc.md", "now\nsame\n");
  const std::string doc = ws() + "/doc.md";
  const std::string none = "No snapshot found for '" + doc + "'. Provide path_b to compare two files.";
  EXPECT_EQ(result("diff_files", Json{{"path_a", "doc.md"}}).content, none);

  fs::path folder = snapshots_of(doc);
  fs::create_directories(folder);
  EXPECT_EQ(result("diff_files", Json{{"path_a", "doc.md"}}).content, none);
  std::ofstream(folder / "20990101T000000_ffffffff.txt") << "not a snapshot";
  std::ofstream(folder / "20250301T101500_1a2b3c4d.snap") << "then\nsame\n";
  std::ofstream(folder / "20240101T000000_00000000.snap") << "oldest\n";
  auto compared = result("diff_files", Json{{"path_a", "doc.md"}, {"path_b", 7}});
  EXPECT_EQ(compared.content,
            "--- " + doc + "\n+++ snapshot:20250301T101500_1a2b3c4d\n@@ -1,2 +1,2 @@\n-now\n+then\n same\n");

  // A newest snapshot that is not text: no older one is tried.
  std::ofstream(folder / "20260101T000000_abcdef01.snap") << "\xff\xfe";
  EXPECT_EQ(result("diff_files", Json{{"path_a", "doc.md"}, {"path_b", nullptr}}).content, none);
}

}  // namespace
}  // namespace quirel
