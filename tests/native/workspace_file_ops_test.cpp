/*
 * Tests the functions that create, rename, trash and copy workspace entries, each in its own
 * temporary folder. The tests pair successful calls with tables of refusals, and then look at the
 * disk to see that a refused call changed nothing. Links get special attention: a link occupies
 * its name even when its target is missing, and operations act on the link itself. The trash test
 * needs its own environment and therefore runs in a child process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>

#include "workspace/file_ops.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::slurp;
using testing::TempDir;

TEST(WorkspaceCreateFile, WritesTheTemplateIntoANewFileOnly) {
  TempDir home;
  home.mkdir(".ssh");
  home.mkdir("sub");
  ASSERT_TRUE(create_file(home / "empty.txt", "").ok());
  EXPECT_EQ(slurp(home / "empty.txt"), "");
  ASSERT_TRUE(create_file(home / "notes.md", "# Notes\n").ok());
  EXPECT_EQ(slurp(home / "notes.md"), "# Notes\n");

  // The link's target does not exist, so a check that follows links would call the name free, and
  // writing would create elsewhere.md.
  std::filesystem::create_symlink(home / "elsewhere.md", home / "dangling.md");
  const std::string root = home.path().string();
  struct Case {
    std::string path;
    std::string error;
  };
  // The parent folder is judged before the file name: "missing/.." and ".ssh/.." fail because of
  // their parents, and the invalid name is reported only when the parent is in order.
  const Case cases[] = {
      {home / "notes.md", "File already exists"},
      {home / "dangling.md", "File already exists"},  // never written through
      {home / "missing/new.md", "Cannot access parent directory"},
      {home / ".ssh/new", "Permission denied"},
      {root + "/missing/..", "Cannot access parent directory"},
      {root + "/.ssh/..", "Permission denied"},  // the parent is tested before the name
      {root + "/sub/..", "Invalid filename"},
  };
  for (const auto& c : cases) EXPECT_EQ(create_file(c.path, "overwritten").error(), c.error) << c.path;
  EXPECT_EQ(slurp(home / "notes.md"), "# Notes\n");
  EXPECT_FALSE(std::filesystem::exists(home / "elsewhere.md"));
}

TEST(WorkspaceCreateDirectory, MakesExactlyOneFolder) {
  TempDir home;
  home.write("taken", "x");
  ASSERT_TRUE(create_directory(home / "docs").ok());
  EXPECT_TRUE(std::filesystem::is_directory(home / "docs"));
  EXPECT_EQ(create_directory(home / "docs").error(), "Directory already exists");
  // An ordinary file at that name gives the same message as a folder.
  EXPECT_EQ(create_directory(home / "taken").error(), "Directory already exists");
  // Missing parents are not created along the way.
  EXPECT_EQ(create_directory(home / "a/b").error(), "Cannot access parent directory");
  // The protected name is refused although nothing exists there yet, and the next line checks that
  // it was not created.
  EXPECT_EQ(create_directory(home / ".ssh").error(), "Permission denied");
  EXPECT_FALSE(std::filesystem::exists(home / ".ssh"));
}

TEST(WorkspaceRename, RenamesOrMovesWithoutEverOverwriting) {
  TempDir home;
  home.write("a.md", "a");
  home.write("b.md", "b");
  home.write(".aws/credentials", "secret");
  home.mkdir("sub");
  home.mkdir(".gnupg");
  std::filesystem::create_symlink(home / "nowhere", home / "dangling");

  ASSERT_TRUE(rename_entry(home / "a.md", home / "sub/moved.md").ok());
  EXPECT_EQ(slurp(home / "sub/moved.md"), "a");
  EXPECT_FALSE(std::filesystem::exists(home / "a.md"));

  struct Case {
    std::string from, to, error;
  };
  // Most rows use b.md as their source, so each refusal must leave it in place for the next row.
  // Renaming a file to its own name counts as a taken target.
  const Case cases[] = {
      {home / "missing.md", home / "x.md", "Source path does not exist"},
      {home / "b.md", home / "sub/moved.md", "Target path already exists"},
      {home / "b.md", home / "dangling", "Target path already exists"},  // a link there is not replaced
      {home / "b.md", home / "b.md", "Target path already exists"},
      {home / ".aws/credentials", home / "stolen", "Permission denied"},
      {home / "b.md", home / ".gnupg/b.md", "Permission denied"},
      {home / "b.md", home / "no/such/b.md", "Cannot access parent directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(rename_entry(c.from, c.to).error(), c.error) << c.from << " -> " << c.to;
  EXPECT_EQ(slurp(home / "b.md"), "b");
  // is_symlink looks at the link itself; exists would follow it to the missing target and say no.
  EXPECT_TRUE(std::filesystem::is_symlink(home / "dangling"));
}

TEST(WorkspaceRename, ALinkIsRenamedItselfItsTargetStays) {
  TempDir dir;
  dir.write("real.md", "r");
  std::filesystem::create_symlink(dir / "real.md", dir / "link.md");
  std::filesystem::create_symlink(dir / "nowhere.md", dir / "dangling.md");
  ASSERT_TRUE(rename_entry(dir / "link.md", dir / "renamed.md").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "renamed.md"));
  EXPECT_EQ(slurp(dir / "renamed.md"), "r");
  // symlink_status does not follow links, so this asks whether the old name is gone, whatever it
  // pointed to.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "link.md")));
  EXPECT_EQ(slurp(dir / "real.md"), "r");
  // A link without a target can still be renamed, so the check for the source must not follow it.
  ASSERT_TRUE(rename_entry(dir / "dangling.md", dir / "still-dangling.md").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "still-dangling.md"));
}

TEST(WorkspaceTrash, RefusalsComeBeforeTheTrash) {
  // Both calls fail before anything is moved, so this test can run in the main process without
  // redirecting the trash folder.
  TempDir home;
  home.write(".aws/config", "x");
  EXPECT_EQ(delete_to_trash(home / "missing").error(), "Path does not exist");
  EXPECT_EQ(delete_to_trash(home / ".aws/config").error(), "Permission denied");
  EXPECT_TRUE(std::filesystem::exists(home / ".aws/config"));
}

// The trash folder comes from HOME and XDG_DATA_HOME, which GLib reads once
// per process: each case runs in a fresh copy of this test program.
std::string trash_in_a_fresh_home() {
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  home.write("work/draft.md", "draft");
  home.write("work/old/a.txt", "a");
  home.write("work/target.md", "t");
  std::filesystem::create_symlink(home / "work/target.md", home / "work/link.md");
  home.write(".config/gh/hosts.yml", "token");
  std::filesystem::create_symlink(home / ".config", home / "work/config-link");
  const std::filesystem::path trash = home.path() / ".local/share/Trash";
  // Failures are gathered as text because expectations that fail in the child process would not be
  // counted by the parent. Each check adds its label as one line.
  std::string failures;
  auto check = [&](bool holds, const char* what) {
    if (!holds) failures += std::string(what) + "\n";
  };
  check(delete_to_trash(home / "work/draft.md").ok(), "draft trashed");
  check(!std::filesystem::exists(home / "work/draft.md"), "draft gone");
  check(slurp(trash / "files/draft.md") == "draft", "draft in the trash");
  // The trash keeps an info file beside each entry, and its Path line records where the entry came
  // from.
  check(slurp(trash / "info/draft.md.trashinfo").find("Path=") != std::string::npos, "draft can be restored");
  check(delete_to_trash(home / "work/old").ok(), "folder trashed");
  check(slurp(trash / "files/old/a.txt") == "a", "folder with its contents");
  check(delete_to_trash(home / "work/link.md").ok(), "link trashed");
  check(!std::filesystem::exists(std::filesystem::symlink_status(home / "work/link.md")), "the link is gone");
  check(slurp(home / "work/target.md") == "t", "the target stays");
  // The link itself was moved, not a copy of what it points to.
  check(std::filesystem::is_symlink(trash / "files/link.md"), "the link is in the trash");
  // A folder holding a protected place is refused, by its own name or
  // reached through a link to it; the link alone may go.
  for (const auto& holder : {home / ".config", home.path().string(), home / "work/config-link/"}) {
    check(delete_to_trash(holder).error() == "Permission denied", "a folder holding a protected place stays");
    check(rename_entry(holder, home / "moved").error() == "Permission denied", "and is not renamed");
  }
  check(slurp(home / ".config/gh/hosts.yml") == "token", "the protected place is untouched");
  check(rename_entry(home / "work/config-link", home / "work/renamed-link").ok(), "the link itself renames");
  check(std::filesystem::is_symlink(home / "work/renamed-link"), "as a link");
  return failures;
}

TEST(WorkspaceTrash, MovesEntriesToTheFreedesktopTrash) {
  // This style starts the test program anew for the child, so GLib has not yet read the
  // environment there. A plain fork would inherit whatever the parent had already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must exit with 0 and print nothing. When a check fails, its label on the error
  // stream shows up in the failure message.
  EXPECT_EXIT(
      {
        std::string failures = trash_in_a_fresh_home();
        std::cerr << failures;
        std::exit(failures.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST(WorkspaceCopy, TheFirstFreeNameWins) {
  TempDir dir;
  std::string source = dir.write("src/photo.png", "png");
  ::chmod(source.c_str(), 0600);
  dir.write("src/Makefile", "all:");
  dir.write("src/archive.tar.gz", "gz");
  dir.write("src/.bashrc", "rc");
  dir.write("dest/photo.png", "old");
  dir.write("dest/photo-1.png", "old");
  dir.write("dest/Makefile", "old");
  dir.write("dest/archive.tar.gz", "old");
  dir.write("dest/.bashrc", "old");
  const std::string dest = dir / "dest";
  struct Case {
    std::string source, name;
  };
  // The rows run in order and share one destination: photo.png and photo-1.png are taken, so the
  // first copy becomes photo-2.png and the second photo-3.png. The number goes before the last
  // extension, so archive.tar.gz becomes archive.tar-1.gz. The leading dot of .bashrc does not
  // start an extension, and the number goes at the end.
  const Case cases[] = {
      {dir / "src/photo.png", "photo-2.png"},
      {dir / "src/photo.png", "photo-3.png"},
      {dir / "src/Makefile", "Makefile-1"},
      {dir / "src/archive.tar.gz", "archive.tar-1.gz"},
      {dir / "src/.bashrc", ".bashrc-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy_file_to_dir(c.source, dest).value(), c.name) << c.source;
  EXPECT_EQ(slurp(dir / "dest/photo-2.png"), "png");
  EXPECT_EQ(slurp(dir / "dest/photo.png"), "old");
  struct stat info {};
  ::stat((dir / "dest/photo-2.png").c_str(), &info);
  // The copy keeps the source's permissions. The mask drops the file type bits that st_mode also
  // holds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Copying into the file's own folder makes a numbered copy beside it and does not fail.
  EXPECT_EQ(copy_file_to_dir(dir / "src/photo.png", dir / "src").value(), "photo-1.png");
}

TEST(WorkspaceCopy, ALinkAtAFreeNameIsSkippedNotWrittenThrough) {
  TempDir dir;
  dir.write("src/image.png", "new");
  dir.mkdir("dest");
  // The free name is taken by a link to a missing file. Opening it for writing would create
  // victim.png outside the destination folder.
  std::filesystem::create_symlink(dir / "victim.png", dir / "dest/image.png");
  EXPECT_EQ(copy_file_to_dir(dir / "src/image.png", dir / "dest").value(), "image-1.png");
  EXPECT_FALSE(std::filesystem::exists(dir / "victim.png"));
  EXPECT_EQ(slurp(dir / "dest/image-1.png"), "new");
}

TEST(WorkspaceCopy, ALinkIsCopiedAsALinkToTheSameTarget) {
  TempDir dir;
  dir.write("real.md", "r");
  dir.mkdir("dest");
  // The target is relative to the folder holding the link. The copy must keep this text as it is,
  // not resolve it or copy the contents of real.md.
  std::filesystem::create_symlink("../real.md", dir / "dest/link.md");
  EXPECT_EQ(copy_file_to_dir(dir / "dest/link.md", dir / "dest").value(), "link-1.md");
  EXPECT_EQ(std::filesystem::read_symlink(dir / "dest/link-1.md"), "../real.md");
  EXPECT_EQ(slurp(dir / "real.md"), "r");
}

TEST(WorkspaceCopy, Refusals) {
  TempDir home;
  std::string file = home.write("a.png", "x");
  home.write(".docker/config.json", "{}");
  home.mkdir("folder");
  home.mkdir(".azure");
  struct Case {
    std::string source, destination, error;
  };
  // A destination that exists but is a file gets its own message, different from a missing one.
  // The protected folders are refused both as source and as destination.
  const Case cases[] = {
      {home / "missing.png", home / "folder", "Source file does not exist"},
      {home / "folder", home / "folder", "Source is not a file"},
      {file, home / "missing", "Destination directory does not exist"},
      {file, file, "Destination is not a directory"},
      {home / ".docker/config.json", home / "folder", "Permission denied"},
      {file, home / ".azure", "Permission denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy_file_to_dir(c.source, c.destination).error(), c.error) << c.source;
  // A refusal must leave nothing behind, neither a partial copy nor an empty file that reserves
  // the name.
  EXPECT_TRUE(std::filesystem::is_empty(home / "folder"));
  EXPECT_TRUE(std::filesystem::is_empty(home / ".azure"));
}

}  // namespace
}  // namespace quirel
