/*
 * Checks the snapshot store on real files, first by direct calls and then through the command
 * dispatcher. Each document has its own folder, named from a hash of its path, and a snapshot's
 * file name begins with a time stamp, so name order stands for age. Tests plant files with chosen
 * names to set ages without waiting, and the store picks them up on its next call. The second
 * fixture points HOME at a temporary folder, because the commands find their store from there.
 */
#include "workspace/snapshot_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "framework/ids.h"
#include "shell/commands/snapshot_commands.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

class SnapshotTest : public ::testing::Test {
 protected:
  SnapshotTest() : document_(temp_.write("docs/note.md", "text")), store_(temp_.path() / "data") {}

  // Only computes the path; the folder does not exist until something is created or planted in it.
  fs::path folder() const { return store_.document_dir(document_); }

  // A folder that is not there counts as empty. Names come in ascending order, so the oldest stamp
  // is first.
  std::vector<std::string> files() const { return snapshot_names(folder()).value_or(std::vector<std::string>{}); }

  // A snapshot written by hand, with a stamp of the caller's choosing.
  void plant(const std::string& name, const std::string& content = "old") const {
    fs::create_directories(folder());
    // Written as plain bytes without compression; the store reads such files as well as its own.
    std::ofstream(folder() / name, std::ios::binary) << content;
  }

  std::vector<std::string> listed_ids() const {
    std::vector<std::string> ids;
    // Held in a local so that whatever value() refers to stays alive during the loop.
    auto listed = store_.list(document_);
    for (const auto& info : listed.value()) ids.push_back(info.id);
    return ids;
  }

  // Must be declared before the two members below, whose initial values are paths inside it.
  testing::TempDir temp_;
  std::string document_;
  SnapshotStore store_;
};

std::string old_name(int i) {
  char name[64];
  // Higher numbers sort as newer: 99 gives "20200101T000139_00000063.snap", one minute and 39
  // seconds past midnight. The part before ".snap" has 24 characters (8 + 1 + 6 + 1 + 8) and is
  // the snapshot id, hence the substr(0, 24) calls in the tests.
  std::snprintf(name, sizeof name, "20200101T00%02d%02d_%08x.snap", i / 60, i % 60, i);
  return name;
}

TEST_F(SnapshotTest, SkipsContentEqualToTheNewestOnly) {
  EXPECT_EQ(store_.create(document_, "hello").value(), true);
  EXPECT_EQ(store_.create(document_, "hello").value(), false);
  ASSERT_EQ(files().size(), 1u);
  // The second half of the name is the first eight hex digits of the SHA-256 of the content, here
  // of "hello".
  EXPECT_TRUE(std::regex_match(files()[0], std::regex(R"(\d{8}T\d{6}_2cf24dba\.snap)"))) << files()[0];
  // The folder name comes from the path alone, so a change in how it is derived would cut
  // documents off from their earlier snapshots.
  EXPECT_EQ(folder().filename(), sha256_hex(document_).substr(0, 12));
  EXPECT_EQ(store_.content(document_, files()[0].substr(0, 24)).value(), "hello");

  // Its 2020 stamp makes "world" the older entry, so "hello" is still the newest and is skipped
  // again, while a new "world" is stored. That makes three files: "hello" and two of "world".
  plant("20200101T000000_" + sha256_hex("world").substr(0, 8) + ".snap", "world");
  EXPECT_EQ(store_.create(document_, "hello").value(), false);
  EXPECT_EQ(store_.create(document_, "world").value(), true) << "equal to an older one only";
  EXPECT_EQ(files().size(), 3u);
}

TEST_F(SnapshotTest, LimitsContentSize) {
  // The limit itself is allowed; one byte more is refused and leaves no file behind.
  EXPECT_EQ(store_.create(document_, std::string(MAX_SNAPSHOT_BYTES, 'a')).value(), true);
  EXPECT_EQ(store_.create(document_, std::string(MAX_SNAPSHOT_BYTES + 1, 'b')).error(), "File too large for snapshot");
  EXPECT_EQ(files().size(), 1u);
}

TEST_F(SnapshotTest, KeepsTheHundredNewest) {
  // With the new one there are 101, so number 0 is dropped, number 1 becomes the oldest, and the
  // last name carries today's stamp.
  for (int i = 0; i < 100; ++i) plant(old_name(i));
  EXPECT_EQ(store_.create(document_, "new").value(), true);
  auto names = files();
  ASSERT_EQ(names.size(), 100u);
  EXPECT_EQ(names.front(), old_name(1));
  EXPECT_FALSE(names.back().starts_with("2020"));
}

TEST_F(SnapshotTest, ListsTheFiftyNewestFirst) {
  EXPECT_TRUE(store_.list(document_).value().empty());
  EXPECT_FALSE(fs::exists(folder())) << "listing creates no document folder";

  // Of the numbers 0 to 99 the list gives 99 down to 50; the rest stay on disk but are not listed.
  for (int i = 0; i < 100; ++i) plant(old_name(i));
  auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), old_name(99).substr(0, 24));
  EXPECT_EQ(ids.back(), old_name(50).substr(0, 24));
}

TEST_F(SnapshotTest, CreatedAtReadsTheStamp) {
  // A stamp that is no real date and time is replaced by the id itself instead of failing the
  // list. Second 60 is accepted as a leap second, while 29 February 2023, month 13, hour 24 and a
  // misplaced T are not.
  struct Case {
    std::string name, created_at;
  } cases[] = {
      {"20250301T101500_1a2b3c4d.snap", "2025-03-01T10:15:00+00:00"},
      {"20240229T235960_00000000.snap", "2024-02-29T23:59:60+00:00"},
      {"20230229T000000_00000000.snap", "20230229T000000_00000000"},  // no such day
      {"20251301T000000_00000000.snap", "20251301T000000_00000000"},
      {"20250301T240000_00000000.snap", "20250301T240000_00000000"},
      {"2025030T1015000_00000000.snap", "2025030T1015000_00000000"},
      {"notes.snap", "notes"},
  };
  for (const auto& c : cases) plant(c.name);
  // Only names ending in .snap are listed, so this file must not add to the count.
  plant("ignored.txt");
  auto listed = store_.list(document_).value();
  ASSERT_EQ(listed.size(), std::size(cases));
  for (const auto& c : cases) {
    // Five is the length of ".snap".
    std::string id = c.name.substr(0, c.name.size() - 5);
    auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& info) { return info.id == id; });
    ASSERT_NE(found, listed.end()) << id;
    EXPECT_EQ(found->created_at, c.created_at) << id;
  }
  // Newest first means greatest name first, and letters sort after digits, so "notes" leads. The
  // exact text also fixes the order of the keys.
  EXPECT_EQ(dump_compact(OrderedJson(listed.front())), R"({"id":"notes","created_at":"notes"})");
}

TEST_F(SnapshotTest, ResolvesThePathThroughTheGuard) {
  fs::create_directory_symlink(temp_.path() / "docs", temp_.path() / "alias");
  // The path is resolved before it is hashed, so a save through the link lands in the folder of
  // docs/note.md.
  EXPECT_EQ(store_.create((temp_.path() / "alias/note.md").string(), "via link").value(), true);
  EXPECT_EQ(listed_ids().size(), 1u) << "the link and the real path share one history";

  temp_.mkdir(".ssh");
  std::string refused = temp_ / ".ssh/key.md";
  EXPECT_EQ(store_.create(refused, "x").error(), "Permission denied");
  EXPECT_EQ(store_.list(refused).error(), "Permission denied");
  // The id is well formed here, so the refusal comes from the path.
  EXPECT_EQ(store_.content(refused, "20250301T101500_1a2b3c4d").error(), "Permission denied");
  // A missing folder below a protected one is still refused and not treated like a removed
  // document folder.
  EXPECT_EQ(store_.list(temp_ / ".ssh/gone/key.md").error(), "Permission denied");
}

// The edits of a document whose folder was removed are kept under its own
// path, and found again there.
TEST_F(SnapshotTest, KeepsVersionsOfADocumentWhoseFolderWentAway) {
  // Neither parent folder exists at any time in this test, so the path cannot be resolved in full.
  std::string gone = temp_ / "missing/dir/note.md";
  EXPECT_TRUE(store_.list(gone).value().empty());
  ASSERT_TRUE(store_.create(gone, "kept edits").value());
  auto listed = store_.list(gone).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(store_.content(gone, listed[0].id).value(), "kept edits");
  // A relative path gets no such fallback and is an error.
  EXPECT_EQ(store_.create("relative/note.md", "x").error(), "Cannot access parent directory");
}

// Versions are stored compressed and read back exactly; a long note saved a
// hundred times with small edits takes a fraction of one copy per version.
TEST_F(SnapshotTest, StoresVersionsCompressedAndReadsThemExactly) {
  std::string note;
  // Builds a little over two million bytes, which must stay within MAX_SNAPSHOT_BYTES for the
  // create below to succeed.
  for (int i = 0; note.size() < 2'000'000; ++i) note += "Line " + std::to_string(i) + " of the notes, with some words.\n";
  // Multi-byte characters at the very end would reveal a cut or altered tail.
  note += "caf\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD\n";
  ASSERT_TRUE(store_.create(document_, note).value());
  ASSERT_EQ(files().size(), 1u);
  EXPECT_LT(fs::file_size(folder() / files()[0]), note.size() / 4);
  EXPECT_EQ(store_.content(document_, files()[0].substr(0, 24)).value(), note);
  EXPECT_EQ(store_.newest_snapshot(document_)->content, note);
  // Empty text is a version like any other; newest_snapshot must return it and not report that
  // there is none.
  ASSERT_TRUE(store_.create(document_, "").value());
  EXPECT_EQ(store_.newest_snapshot(document_)->content, "");
}

TEST_F(SnapshotTest, ReadsOneSnapshot) {
  plant("20250301T101500_1a2b3c4d.snap", "version one");
  // Not valid UTF-8, so this snapshot exists on disk but is reported below as not found.
  plant("20250301T101501_1a2b3c4d.snap", "\xff\xfe bad");
  EXPECT_EQ(store_.content(document_, "20250301T101500_1a2b3c4d").value(), "version one");

  // The path is forbidden too, so getting the id error proves that the id is checked before the
  // path.
  std::string refused = temp_ / ".ssh/key.md";
  // Separators and ".." could lead out of the document's folder. Two dots are refused anywhere in
  // the id, even in "x..y".
  for (const char* id : {"../x", "a/b", "a\\b", "..", "x..y"}) {
    EXPECT_EQ(store_.content(refused, id).error(), "Invalid snapshot ID") << id;
  }
  for (const char* id : {"", "20250301T101501_1a2b3c4d", "20990101T000000_00000000"}) {
    EXPECT_EQ(store_.content(document_, id).error(), "Snapshot not found") << id;
  }
}

TEST_F(SnapshotTest, CountsSnapFilesOfDocumentFolders) {
  EXPECT_EQ(store_.stats().count, 0u);
  plant("20250301T101500_1a2b3c4d.snap", "12345");
  plant("notes.snap", "123");
  plant("other.txt", "1234567");
  // Lies directly in the snapshots folder and not in a document's own, so it is not counted.
  temp_.write("data/snapshots/loose.snap", "1234567");
  ASSERT_TRUE(store_.create(temp_.write("docs/second.md", ""), "1234567890").value());

  auto stats = store_.stats();
  auto created = store_.document_dir(temp_ / "docs/second.md");
  // Read from disk because the stored size need not equal the length of the content.
  uint64_t stored = fs::file_size(created / snapshot_names(created).value().at(0));
  EXPECT_EQ(stats.count, 3u);
  // The planted files add 5 + 3 = 8 bytes; other.txt and loose.snap add nothing.
  EXPECT_EQ(stats.size_bytes, 8u + stored);
  EXPECT_EQ(dump_compact(OrderedJson(stats)), fmt::format(R"({{"count":3,"size_bytes":{}}})", 8u + stored));
}

TEST_F(SnapshotTest, CleansUpByAgeThenCount) {
  for (int i = 0; i < 5; ++i) plant(old_name(i));
  plant("notes.snap");
  ASSERT_TRUE(store_.create(document_, "fresh").value());

  // The first argument is an age in days, the second the number of snapshots to keep.
  EXPECT_EQ(store_.cleanup(UINT64_MAX, 100), 0u) << "a cut-off beyond the calendar ages nothing";
  // The five from 2020 go by age. "notes.snap" has no readable stamp and is left alone by this
  // rule.
  EXPECT_EQ(store_.cleanup(1, 100), 5u);
  auto names = files();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names.back(), "notes.snap") << "letters sort after every stamp";

  // A hundred years ages nothing, so only the count works here: the greatest name stays and the
  // fresh snapshot goes.
  EXPECT_EQ(store_.cleanup(36500, 1), 1u);
  EXPECT_EQ(files(), std::vector<std::string>{"notes.snap"});
  EXPECT_EQ(store_.cleanup(0, 0), 1u);
  EXPECT_FALSE(fs::exists(folder())) << "an emptied folder goes";
}

TEST_F(SnapshotTest, ClearsOtherFilesOnlyWhenTheFolderEmpties) {
  plant(old_name(0));
  plant("keep.txt");
  // The folder stays because keep.txt is still in it, and only the snapshot is counted as removed.
  EXPECT_EQ(store_.cleanup(0, 0), 1u);
  EXPECT_TRUE(fs::exists(folder() / "keep.txt"));
}

TEST_F(SnapshotTest, NewestSnapshotIsTheGreatestName) {
  EXPECT_FALSE(store_.newest_snapshot(document_));
  // Planted before the older one, so the order of writing is the reverse of the name order and
  // only the name can decide.
  plant(old_name(1), "newer");
  plant(old_name(0), "older");
  auto newest = store_.newest_snapshot(document_);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->id, old_name(1).substr(0, 24));
  EXPECT_EQ(newest->content, "newer");
  // A lone lead byte is not valid UTF-8, so the newest snapshot cannot be read and the result is
  // empty.
  plant(old_name(2), "\xc3");
  EXPECT_FALSE(store_.newest_snapshot(document_)) << "older ones are not tried";
}

// The commands keep their store in $HOME/.local/share/quirel.
class SnapshotCommandTest : public ::testing::Test {
 protected:
  SnapshotCommandTest() : app_(std::make_shared<AppServices>()) {
    const char* home = std::getenv("HOME");
    // Copied at once, because the setenv below may invalidate the pointer from getenv.
    if (home) saved_home_ = home;
    ::setenv("HOME", temp_.path().c_str(), 1);
    register_snapshot_commands(table_);
  }
  // Puts HOME back, or removes it if it was not set, so that later tests in the process are
  // unaffected. This runs before temp_ is destroyed.
  ~SnapshotCommandTest() override {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }

  CommandResult call(const std::string& name, Json args) {
    CommandResult result = fail("not answered");
    // Writes to a local variable, so the command has to answer before the dispatcher returns.
    // Without an answer the placeholder error remains and a test's value() check shows it.
    auto respond = [&](CommandResult answer) { result = std::move(answer); };
    EXPECT_TRUE(command_dispatcher(table_, app_, name, Args(name, std::move(args)), respond));
    return result;
  }

  testing::TempDir temp_;
  std::optional<std::string> saved_home_;
  CommandTable table_;
  AppHandle app_;
};

TEST_F(SnapshotCommandTest, AnswerThroughTheDispatcher) {
  std::string document = temp_.write("note.md", "text");
  EXPECT_EQ(call("create_snapshot", {{"filePath", document}, {"content", "one"}}).value(), true);
  EXPECT_EQ(call("create_snapshot", {{"filePath", document}, {"content", "one"}}).value(), false);

  auto listed = call("list_snapshots", {{"filePath", document}}).value();
  ASSERT_EQ(listed.size(), 1u);
  std::string id = listed[0]["id"];
  EXPECT_EQ(listed[0].begin().key(), "id");
  EXPECT_TRUE(fs::exists(temp_.path() / ".local/share/quirel/snapshots" /
                         sha256_hex(document).substr(0, 12) / (id + ".snap")));
  EXPECT_EQ(call("get_snapshot_content", {{"filePath", document}, {"snapshotId", id}}).value(), "one");
  // Three bytes for "one": such a short text is stored at its own length.
  EXPECT_EQ(dump_compact(call("get_snapshot_stats", Json::object()).value()), R"({"count":1,"size_bytes":3})");

  EXPECT_EQ(call("cleanup_snapshots", {{"retentionDays", 30u}}).error(),
            "command cleanup_snapshots missing required key retentionCount");
  EXPECT_EQ(call("cleanup_snapshots", {{"retentionDays", -1}, {"retentionCount", 0u}}).error(),
            "invalid args `retentionDays` for command `cleanup_snapshots`: invalid value: integer `-1`, expected u64");
  // Both rejected cleanups must have removed nothing.
  EXPECT_EQ(call("get_snapshot_stats", Json::object()).value()["count"], 1);
  // The snapshot is only moments old, so it goes because of the count of 0 and not because of its
  // age.
  EXPECT_EQ(call("cleanup_snapshots", {{"retentionDays", 30u}, {"retentionCount", 0u}}).value(), 1);
}

}  // namespace
}  // namespace quirel
