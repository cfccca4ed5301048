/*
 * Runs search_files, which matches entry names, and grep_files, which matches lines of text, over
 * temporary folder trees. Both ignore case, pass over hidden entries and links, stop at a depth
 * limit and at kMaxSearchResults, and report paths relative to the searched folder. The order of
 * entries within a folder is not fixed, so results from several files are compared as sets, and
 * position is used where order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "workspace/search.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::TempDir;

using Found = std::vector<std::string>;

// A set also swallows duplicates, so these comparisons would not notice an entry reported twice.
std::set<std::string> as_set(const Found& found) { return {found.begin(), found.end()}; }

// Returns found.size() for a missing item, which therefore counts as later than anything present.
size_t position(const Found& found, const std::string& item) {
  return static_cast<size_t>(std::find(found.begin(), found.end(), item) - found.begin());
}

TEST(WorkspaceSearchFiles, MatchesNamesDepthFirstAndSkipsHiddenEntriesAndLinks) {
  TempDir dir, elsewhere;
  dir.write("README.md", "");
  dir.write("docs/reading-list.md", "");
  dir.write("Reader/notes.txt", "");
  dir.write("Reader/more/read.me", "");
  dir.write(".git/read.txt", "");
  dir.write(".reading", "");
  elsewhere.write("read-inside-link.md", "");
  dir.write("\xC3\x89t\xC3\xA9.md", "");
  std::filesystem::create_symlink(elsewhere.path(), dir / "read-link");
  std::filesystem::create_symlink(dir / "README.md", dir / "readme-link.md");

  // The needle is compared with each entry's own name and not with its path: "Reader/notes.txt" is
  // absent although its folder matches. The names read-link and readme-link.md match too, yet
  // neither they nor the file behind read-link appear.
  Found found = search_files(dir.path().string(), "read").value();
  EXPECT_EQ(as_set(found), (std::set<std::string>{"README.md", "docs/reading-list.md", "Reader", "Reader/more/read.me"}));
  EXPECT_LT(position(found, "Reader"), position(found, "Reader/more/read.me"));  // a folder before its contents
  // Both sides are lower-cased beyond ASCII, so this needle and the file name meet in the same
  // form, while the result keeps the name's original case.
  EXPECT_EQ(search_files(dir.path().string(), "\xC3\xA9T\xC3\x89").value(), Found{"\xC3\x89t\xC3\xA9.md"});
  EXPECT_EQ(search_files(dir.path().string(), "g-l").value(), Found{"docs/reading-list.md"});
  EXPECT_TRUE(search_files(dir.path().string(), " read").value().empty());  // blanks around stay in the needle
}

TEST(WorkspaceSearchFiles, BlankQueriesAndMissingFolders) {
  TempDir dir;
  std::string file = dir.write("read.md", "");
  // The blank check comes before the folder is looked at, so even a missing folder gives an empty
  // success and not an error.
  for (const char* blank : {"", "   ", "\t\n", "\xE3\x80\x80"}) {  // U+3000 is white space too
    EXPECT_TRUE(search_files("/no/such/folder", blank).value().empty()) << blank;
    EXPECT_TRUE(grep_files("/no/such/folder", blank, std::nullopt).value().empty()) << blank;
  }
  EXPECT_EQ(search_files("/no/such/folder", "read").error(), "Directory does not exist");
  EXPECT_EQ(grep_files("/no/such/folder", "read", std::nullopt).error(), "Directory does not exist");
  EXPECT_TRUE(search_files(file, "read").value().empty());  // a file resolves; its walk finds nothing
}

TEST(WorkspaceSearchFiles, LimitsOfDepthAndCount) {
  TempDir dir;
  // Depth counts from 0 for entries directly in the searched folder. Eight folders above a name
  // make depth 8, the last one reached; one more folder puts the second file at depth 9, out of
  // reach.
  dir.write("a/b/c/d/e/f/g/h/deep-match", "");    // nine components: depth 8
  dir.write("a/b/c/d/e/f/g/h/i/too-deep-match", "");
  EXPECT_EQ(search_files(dir.path().string(), "match").value(), Found{"a/b/c/d/e/f/g/h/deep-match"});
  for (int i = 0; i < 60; ++i) dir.write("many/hit-" + std::to_string(i), "");
  EXPECT_EQ(search_files(dir / "many", "hit").value().size(), kMaxSearchResults);
}

TEST(WorkspaceSearchFiles, BackslashesInNamesAreReportedAsSlashes) {
  TempDir dir;
  // On this platform a backslash is an ordinary character, so this is a single file named
  // "a\b-find" inside sub.
  dir.write("sub/a\\b-find", "");
  EXPECT_EQ(search_files(dir.path().string(), "find").value(), Found{"sub/a/b-find"});
}

TEST(WorkspaceGrep, ReportsMatchingLinesWithTheirNumbers) {
  TempDir dir;
  dir.write("docs/a.md", "Intro\r\nHello World\r\nbye\n");
  // The second line contains "hello" but is not valid UTF-8, so it is passed over. It still counts
  // as a line, which makes the next match number 3.
  dir.write("notes.txt", "first\n\xFF\xFE hello broken\nhello again");  // no final line feed
  dir.write("temp.txt", "5\xE2\x84\xAA is cold\n");                      // KELVIN SIGN lower-cases to k
  dir.write(".hidden/a.md", "hello\n");
  Found found = grep_files(dir.path().string(), "HELLO", std::nullopt).value();
  EXPECT_EQ(as_set(found), (std::set<std::string>{"docs/a.md:2: Hello World", "notes.txt:3: hello again"}));
  // The match is made on the lower-cased line, but the line is reported as it stands in the file,
  // with the Kelvin sign kept.
  EXPECT_EQ(grep_files(dir.path().string(), "5k", std::nullopt).value(), Found{"temp.txt:1: 5\xE2\x84\xAA is cold"});
}

TEST(WorkspaceGrep, FileNameFilters) {
  TempDir dir;
  dir.write("a.md", "needle\n");
  dir.write("B.MD", "needle\n");
  dir.write("notes.txt", "needle\n");
  dir.write("NOTES.TXT.bak", "needle\n");
  dir.write("sub/Notes.Txt", "needle\n");
  struct Case {
    std::optional<std::string_view> pattern;
    std::set<std::string> files;
  };
  // A pattern starting with "*." compares the extension; anything else must equal the whole file
  // name, at any depth and in any case. "notes.txt" therefore finds "sub/Notes.Txt" but not
  // "NOTES.TXT.bak".
  const Case cases[] = {
      {std::nullopt, {"a.md", "B.MD", "notes.txt", "NOTES.TXT.bak", "sub/Notes.Txt"}},
      {"*.md", {"a.md", "B.MD"}},
      {"*.MD", {"a.md", "B.MD"}},
      {"notes.txt", {"notes.txt", "sub/Notes.Txt"}},
      {"*", {}},  // too short for "*.", so it names a file
  };
  for (const auto& c : cases) {
    std::set<std::string> files;
    Found found = grep_files(dir.path().string(), "needle", c.pattern).value();
    for (const auto& line : found) {
      // The path ends at the first colon, which works because none of these file names contains
      // one.
      files.insert(line.substr(0, line.find(':')));
    }
    EXPECT_EQ(files, c.files) << c.pattern.value_or("(none)");
  }
}

TEST(WorkspaceGrep, BinaryFilesAreJudgedByTheirFirst512Bytes) {
  TempDir dir;
  // The zero byte sits at offset 7, inside the tested part, so the whole file is skipped,
  // including the match before it.
  dir.write("early.bin", std::string("needle\n") + std::string(1, '\0') + "needle\n");
  // The x's and the line feed fill exactly 512 bytes. The zero byte comes after them, so the file
  // is searched as text.
  dir.write("late.txt", std::string(511, 'x') + "\nneedle\n" + std::string(1, '\0'));
  EXPECT_EQ(grep_files(dir.path().string(), "needle", std::nullopt).value(), Found{"late.txt:2: needle"});
}

TEST(WorkspaceGrep, LongLinesAreCutOnACharacterBoundary) {
  TempDir dir;
  dir.write("ascii.txt", std::string(600, 'n') + "\n");
  // The two bytes of é are at offsets 499 and 500. A cut at 500 bytes would split the character,
  // so the cut moves back to 499.
  dir.write("wide.txt", std::string(499, 'w') + "\xC3\xA9" + std::string(100, 'w') + "\n");
  EXPECT_EQ(grep_files(dir.path().string(), "nnn", std::nullopt).value(),
            Found{"ascii.txt:1: " + std::string(500, 'n') + "..."});
  EXPECT_EQ(grep_files(dir.path().string(), "www", std::nullopt).value(),
            Found{"wide.txt:1: " + std::string(499, 'w') + "..."});
}

TEST(WorkspaceGrep, StopsAtFiftyResultsAndHonoursTheDepthLimit) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "match " + std::to_string(i) + "\n";
  dir.write("many.txt", lines);
  Found found = grep_files(dir.path().string(), "match", std::nullopt).value();
  ASSERT_EQ(found.size(), kMaxSearchResults);
  EXPECT_EQ(found.back(), "many.txt:50: match 49");

  TempDir deep;
  deep.write("a/b/c/d/e/f/g/h/in.txt", "match\n");
  deep.write("a/b/c/d/e/f/g/h/i/out.txt", "match\n");
  // If the link were followed, in.txt would be found a second time under "link/", at the same
  // depth.
  std::filesystem::create_symlink(deep / "a", deep / "link");
  EXPECT_EQ(grep_files(deep.path().string(), "match", std::nullopt).value(), Found{"a/b/c/d/e/f/g/h/in.txt:1: match"});
}

TEST(WorkspaceGrep, LinesLongerThanOneReadAreWhole) {
  TempDir dir;
  // The needle starts at byte 20000, far past the 500 bytes that are shown. The whole line is
  // searched first and shortened only for the report, so the result need not contain the needle.
  std::string line = std::string(20000, 'a') + "needle";
  dir.write("long.txt", "x\n" + line + "\ny\n");
  EXPECT_EQ(grep_files(dir.path().string(), "needle", std::nullopt).value(), Found{"long.txt:2: " + std::string(500, 'a') + "..."});
}

}  // namespace
}  // namespace quirel
