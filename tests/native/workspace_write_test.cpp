/*
 * Exercises save_file and write_file on real files in a temporary folder and judges them by what
 * is on disk afterwards as well as by the error text. The two differ on a missing file: save_file
 * refuses it, while write_file creates it if the folder exists. Both follow links and apply their
 * guard to the place a link leads to. Each test builds its own folder, so the tests share no state
 * and can run in any order. Folder entry counts show whether a write left an extra file behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "workspace/read_file.h"
#include "workspace/write_file.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::entries_in;
using testing::slurp;
using testing::TempDir;

mode_t mode_of(const std::string& path) {
  // Zeroed first, so a failed stat yields mode 0, which matches no mode expected here.
  struct stat info {};
  ::stat(path.c_str(), &info);
  // st_mode also holds the file type; the mask keeps the permission bits together with setuid,
  // setgid and sticky.
  return info.st_mode & 07777;
}

TEST(WorkspaceSave, StoresUtf8OverTheExistingFileAndKeepsItsMode) {
  TempDir dir;
  // These four bytes are not valid UTF-8, so the read below has to convert them: it returns six
  // bytes, two characters of three bytes each.
  std::string doc = dir.write("gbk.md", "\xC4\xE3\xBA\xC3");
  ::chmod(doc.c_str(), 0640);
  ASSERT_EQ(do_read_file(doc).value(), "\xE4\xBD\xA0\xE5\xA5\xBD");
  ASSERT_TRUE(save_file(doc, "\xE4\xBD\xA0\xE5\xA5\xBD!").ok());
  EXPECT_EQ(slurp(doc), "\xE4\xBD\xA0\xE5\xA5\xBD!");  // UTF-8 from the first save on
  // A save that swaps in a new file would give it a default mode, so 0640 has to be carried over
  // explicitly.
  EXPECT_EQ(mode_of(doc), 0640u);
  EXPECT_EQ(entries_in(dir.path()), 1u);  // no temporary file left behind
}

TEST(WorkspaceSave, NeverCreatesADocument) {
  TempDir dir;
  dir.mkdir("folder");
  // The link itself exists but its target does not. A plain open for writing would create gone.md
  // through it, which the last check rules out.
  std::filesystem::create_symlink(dir / "gone.md", dir / "dangling.md");
  EXPECT_EQ(save_file(dir / "deleted.md", "x").error(), "Not a valid file");
  EXPECT_EQ(save_file(dir / "folder", "x").error(), "Not a valid file");
  EXPECT_EQ(save_file(dir / "dangling.md", "x").error(), "Not a valid file");
  EXPECT_FALSE(std::filesystem::exists(dir / "deleted.md"));
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.md"));
}

TEST(WorkspaceSave, WritesThroughALinkWhoseTargetPassesTheGuard) {
  TempDir dir;
  std::string target = dir.write("real.md", "old");
  std::filesystem::create_symlink(target, dir / "link.md");
  ASSERT_TRUE(save_file(dir / "link.md", "new").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.md"));
  EXPECT_EQ(slurp(target), "new");

  std::string secret = dir.write(".ssh/config", "Host *");
  // The link's own name is harmless, so only a check of the resolved path can refuse this save.
  std::filesystem::create_symlink(secret, dir / "innocent.md");
  EXPECT_EQ(save_file(dir / "innocent.md", "x").error(), "Permission denied");
  EXPECT_EQ(slurp(secret), "Host *");
}

TEST(WorkspaceSave, AReadOnlyFileIsNotReplaced) {
  // Permission bits do not stop root from writing, so the refusal expected below could not be
  // relied on.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write any file";
  TempDir dir;
  std::string doc = dir.write("locked.md", "keep");
  ::chmod(doc.c_str(), 0444);
  // rfind with position 0 tests for a prefix; the rest of the message is left open. The folder is
  // still writable, so renaming a new file over this one would succeed: the refusal has to come
  // from the file's own mode.
  EXPECT_EQ(save_file(doc, "x").error().rfind("Save failed: ", 0), 0u);
  EXPECT_EQ(write_file(doc, "x").error().rfind("Write failed: ", 0), 0u);
  EXPECT_EQ(slurp(doc), "keep");
}

TEST(WorkspaceWrite, CreatesOrReplacesAFileInAnExistingFolder) {
  TempDir dir;
  std::string fresh = dir / "export.html";
  ASSERT_TRUE(write_file(fresh, "<p>1</p>").ok());
  EXPECT_EQ(slurp(fresh), "<p>1</p>");
  // The explicit length keeps both bytes; built from the bare literal, the string would end at the
  // leading NUL and be empty.
  ASSERT_TRUE(write_file(fresh, std::string("\0\xff", 2)).ok());
  EXPECT_EQ(slurp(fresh), std::string("\0\xff", 2));
  ASSERT_TRUE(write_file(fresh, "").ok());
  EXPECT_EQ(slurp(fresh), "");
  // slurp also returns an empty string for a file it cannot open, so this count is what proves the
  // emptied file still exists.
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WorkspaceWrite, Refusals) {
  TempDir home;
  home.mkdir(".ssh");
  home.mkdir("folder");
  const std::string root = home.path().string();
  struct Case {
    std::string path;
    // Compared as a prefix, so "Write failed: " matches whatever detail follows it.
    std::string error;
  };
  const Case cases[] = {
      {home / "missing/file.pdf", "Cannot access path"},
      {"quirel-bare-name-without-folder.pdf", "Cannot access path"},
      {"", "Invalid path"},
      {"/", "Invalid path"},
      {root + "/folder/..", "Invalid filename"},
      {home / ".npmrc", "Permission denied"},
      {home / ".ssh/authorized_keys", "Permission denied"},
      {home / "folder", "Write failed: "},  // a folder is not replaced by a file
  };
  for (const auto& c : cases) {
    auto written = write_file(c.path, "x");
    // Ends the test at the first path that is wrongly accepted, and the message names that path.
    ASSERT_FALSE(written.ok()) << c.path;
    EXPECT_EQ(written.error().substr(0, c.error.size()), c.error) << c.path;
  }
  EXPECT_EQ(entries_in(home / ".ssh"), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(home / "folder"));
}

TEST(WorkspaceWrite, ALinkAtTheTargetIsFollowedAndItsTargetGuarded) {
  TempDir home;
  home.mkdir(".ssh");
  home.mkdir("work");
  // Dangling links: the write would create the file they point at.
  std::filesystem::create_symlink(home / ".ssh/authorized_keys", home / "work/notes.md");
  // A relative link is resolved from the folder holding it: "../.npmrc" in work means .npmrc
  // directly under home.
  std::filesystem::create_symlink("../.npmrc", home / "work/relative.md");
  EXPECT_EQ(write_file(home / "work/notes.md", "ssh-ed25519 AAAA").error(), "Permission denied");
  EXPECT_EQ(write_file(home / "work/relative.md", "x").error(), "Permission denied");
  EXPECT_FALSE(std::filesystem::exists(home / ".ssh/authorized_keys"));
  EXPECT_FALSE(std::filesystem::exists(home / ".npmrc"));

  // This link dangles too, but its target, work/later.md, is permitted. write_file therefore
  // creates the target and leaves the link in place.
  std::filesystem::create_symlink("later.md", home / "work/alias.md");
  ASSERT_TRUE(write_file(home / "work/alias.md", "through").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(home / "work/alias.md"));
  EXPECT_EQ(slurp(home / "work/later.md"), "through");
}

}  // namespace
}  // namespace quirel
