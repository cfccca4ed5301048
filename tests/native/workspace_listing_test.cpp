/*
 * Runs do_list_directory on real temporary folders and checks the names, their order, the
 * truncated flag, the total and the error texts. names_of flattens a listing to strings, so one
 * comparison covers both the order and the folder flag. The last test drives open_file_or_dir
 * through a Dialogs subclass that records the request and gives a prepared answer, so no real
 * dialog is needed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "workspace/listing.h"
#include "workspace/open_panel.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::TempDir;

std::vector<std::string> names_of(const DirectoryListing& listing) {
  std::vector<std::string> names;
  for (const auto& entry : listing.entries) names.push_back(entry.name + (entry.is_dir ? "/" : ""));
  return names;
}

// The comparison works on lower-cased names, where a dot sorts before the letters: "a", "A.md",
// "ab". The link to folder b stands among the files without a slash, so a link to a folder does
// not count as a folder.
TEST(WorkspaceListing, FoldersFirstThenByLowerCasedName) {
  TempDir dir;
  dir.mkdir("b");
  dir.mkdir("Zeta");
  dir.write("c.txt", "");
  dir.write("A.md", "");
  dir.write(".gitignore", "");
  dir.write("ab", "");
  dir.write("a", "");
  dir.write("\xC3\x89t\xC3\xA9.md", "");  // É lower-cases to é, after every ASCII letter
  dir.write("bad\xFF.txt", "");
  std::filesystem::create_symlink(dir / "b", dir / "link-to-folder");
  auto listing = do_list_directory(dir.path().string());
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"b/", "Zeta/", ".gitignore", "a", "A.md", "ab",
                                                          "bad\xEF\xBF\xBD.txt", "c.txt", "link-to-folder",
                                                          "\xC3\x89t\xC3\xA9.md"}));
  EXPECT_FALSE(listing->truncated);
  EXPECT_EQ(listing->total, 10u);
}

// All four names tie once lower-cased, so the sort has to be stable. Directory iteration has no
// specified order, so the expected order is read from the folder itself.
TEST(WorkspaceListing, NamesEqualAfterLowerCasingKeepTheFolderOrder) {
  TempDir dir;
  for (const char* name : {"readme.md", "README.md", "ReadMe.md", "Readme.md"}) dir.write(name, "");
  std::vector<std::string> read_order;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) read_order.push_back(entry.path().filename());
  EXPECT_EQ(names_of(do_list_directory(dir.path().string()).value()), read_order);
}

TEST(WorkspaceListing, TheCutAtFiveHundred) {
  for (size_t count : {0u, 500u, 501u}) {
    TempDir dir;
    // Four digits throughout make text order equal number order. With 501 files the names run from
    // 1000 to 1500, and the cut drops 1500.
    for (size_t i = 0; i < count; ++i) dir.write(std::to_string(1000 + i), "");
    auto listing = do_list_directory(dir.path().string()).value();
    EXPECT_EQ(listing.entries.size(), std::min<size_t>(count, 500)) << count;
    EXPECT_EQ(listing.truncated, count > 500) << count;
    EXPECT_EQ(listing.total, count) << count;
    if (count == 501) {
      EXPECT_EQ(listing.entries.back().name, "1499");  // the first 500 of the sorted order
    }
  }
}

TEST(WorkspaceListing, Refusals) {
  TempDir home;
  std::string file = home.write("a.md", "");
  // An existing folder, so its refusal below comes from the protected name and not from a failed
  // lookup.
  home.mkdir(".kube");
  EXPECT_EQ(do_list_directory(file).error(), "Not a valid directory");
  EXPECT_EQ(do_list_directory(home / "missing").error(), "Not a valid directory");
  EXPECT_EQ(do_list_directory(home / ".kube").error(), "Permission denied");
  EXPECT_EQ(do_list_directory(home / "x/y").error(), "Cannot access parent directory");
}

TEST(WorkspaceListing, JsonKeepsTheRecordOrder) {
  DirectoryListing listing{{{"docs", true}, {"a.md", false}}, false, 2};
  EXPECT_EQ(dump_compact(to_json(listing)),
            R"({"entries":[{"name":"docs","is_dir":true},{"name":"a.md","is_dir":false}],"truncated":false,"total":2})");
}

class ScriptedDialogs final : public Dialogs {
 public:
  explicit ScriptedDialogs(std::vector<std::string> answer) : answer_(std::move(answer)) {}
  std::vector<std::string> open(const OpenDialogOptions& options) override {
    // Each call overwrites the previous request; before the first call, asked holds the defaults.
    asked = options;
    return answer_;
  }
  std::optional<std::string> save(const SaveDialogOptions&) override { return std::nullopt; }
  std::optional<size_t> message(const MessageDialogOptions&) override { return std::nullopt; }
  OpenDialogOptions asked;

 private:
  std::vector<std::string> answer_;
};

// Two paths are answered although multiple is false, which shows that extra choices are dropped.
// An empty answer stands for a cancelled dialog and becomes nullopt.
TEST(WorkspaceOpenPanel, AsksForAFileOrAFolderAndAnswersTheFirstChoice) {
  ScriptedDialogs chosen({"/home/u/notes", "/home/u/other"});
  EXPECT_EQ(open_file_or_dir(chosen), "/home/u/notes");
  EXPECT_TRUE(chosen.asked.file_or_directory);
  EXPECT_FALSE(chosen.asked.multiple);
  EXPECT_FALSE(chosen.asked.directory);
  EXPECT_TRUE(chosen.asked.title.empty());
  EXPECT_FALSE(chosen.asked.default_path.has_value());
  ScriptedDialogs cancelled({});
  EXPECT_EQ(open_file_or_dir(cancelled), std::nullopt);
}

}  // namespace
}  // namespace quirel
