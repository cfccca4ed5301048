/*
 * Runs write_file_atomic, save_file and do_list_directory on real files in a temporary folder. A
 * FileWriteCalls value replaces single system calls, so a test can make opening or changing the
 * owner fail without needing such a folder or user. Inode numbers tell the two ways of writing
 * apart: a rename gives the name a new inode, writing in place keeps the old one. Several
 * expectations depend on whether the tests run as root, because only root can give a file away.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "framework/files.h"
#include "workspace/listing.h"
#include "workspace/write_file.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::entries_in;
using testing::slurp;
using testing::TempDir;

// The result of stat is dropped: for a path that cannot be read the zeroed struct comes back, so
// its inode, mode and link count read as 0.
struct stat stat_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

// Looks at the whole string, so it takes full paths and bare names alike.
bool is_temporary(const std::string& path) { return path.find(".tmp-") != std::string::npos; }

// Opening a new temporary file fails as in a folder the user cannot write.
FileWriteCalls folder_refuses_new_files(int error_number) {
  FileWriteCalls calls;
  calls.open = [error_number](const char* path, int flags, mode_t mode) {
    // Only temporary files are refused. Other paths reach the real open, which leaves writing the
    // target in place possible.
    if (is_temporary(path)) {
      errno = error_number;
      return -1;
    }
    return ::open(path, flags, mode);
  };
  return calls;
}

TEST(AtomicWrite, ReplacesTheFileWhereThatIsSafe) {
  TempDir dir;
  std::string file = dir.write("a.md", "old text that is longer");
  ::chmod(file.c_str(), 0640);
  auto before = stat_of(file);
  ASSERT_TRUE(write_file_atomic(file, "new").ok());
  EXPECT_EQ(slurp(file), "new");
  // A new inode shows that a rename took place. The mode has to be carried over to the new file,
  // and a single entry means no temporary file stayed behind.
  EXPECT_NE(stat_of(file).st_ino, before.st_ino);
  EXPECT_EQ(stat_of(file).st_mode & 07777, 0640u);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicWrite, WritesInPlaceWhereARenameWouldChangeTheFileForOthers) {
  struct Case {
    const char* what;
    bool hard_link;
    FileWriteCalls calls;
  };
  FileWriteCalls owner_cannot_be_kept;
  owner_cannot_be_kept.change_owner = [](int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
  };
  const Case cases[] = {
      {"a second hard link", true, {}},
      {"a folder that refuses new files", false, folder_refuses_new_files(EACCES)},
      {"a read-only folder", false, folder_refuses_new_files(EROFS)},
      {"an owner that cannot be given away", false, owner_cannot_be_kept},
  };
  // Each round forces one reason against the rename and expects the same outcome: new text, old
  // inode, old owner and group.
  for (const auto& c : cases) {
    // Without root the file is the writer's own: there is no owner to give away.
    if (c.calls.change_owner && ::geteuid() != 0) continue;
    TempDir dir;
    // Longer than the new text on purpose: written over without truncating, the file would read
    // "new text that is longer".
    std::string file = dir.write("a.md", "old text that is longer");
    std::string other = dir / "b.md";
    if (c.hard_link) ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    // Owned by someone else: kept by the rename as root, by writing in place otherwise.
    if (::geteuid() == 0) ASSERT_EQ(::chown(file.c_str(), 4242, 4343), 0);
    auto before = stat_of(file);

    ASSERT_TRUE(write_file_atomic(file, "new", std::nullopt, c.calls).ok()) << c.what;
    EXPECT_EQ(slurp(file), "new") << c.what;
    auto after = stat_of(file);
    // The unchanged inode is the proof that the file was written in place.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
    EXPECT_EQ(after.st_gid, before.st_gid) << c.what;
    // Both names share one inode, so the second one shows the new text too.
    if (c.hard_link) EXPECT_EQ(slurp(other), "new");
    EXPECT_EQ(entries_in(dir.path()), c.hard_link ? 2u : 1u) << c.what;
  }
}

TEST(AtomicWrite, DetachingNeverWritesAFileWithOtherLinks) {
  FileWriteCalls owner_cannot_be_kept;
  owner_cannot_be_kept.change_owner = [](int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
  };
  struct Case {
    const char* what;
    FileWriteCalls calls;
    bool renames;  // else refused rather than written in place
  };
  const Case cases[] = {
      {"a plain replacement", {}, true},
      {"a folder that refuses new files", folder_refuses_new_files(EACCES), false},
      {"an owner that cannot be given away", owner_cannot_be_kept, ::geteuid() != 0},
  };
  for (const auto& [what, calls, renames] : cases) {
    TempDir dir;
    std::string file = dir.write("a.md", "old");
    std::string other = dir / "b.md";
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    ::chmod(file.c_str(), 0640);
    // Only as root does the file get a foreign owner. The refused owner change then blocks the
    // rename; otherwise the file already belongs to the writer and the rename is expected to go
    // through.
    if (::geteuid() == 0) ASSERT_EQ(::chown(file.c_str(), 4242, 4343), 0);
    auto written = write_file_atomic(file, "new", std::nullopt, calls, OtherLinks::detach);
    // Holds in every case, refused or not: the other name keeps the old inode and its text.
    EXPECT_EQ(slurp(other), "old") << what;
    ASSERT_EQ(written.ok(), renames) << what;
    EXPECT_EQ(slurp(file), renames ? "new" : "old") << what;
    if (!renames) continue;
    EXPECT_EQ(stat_of(file).st_mode & 07777, 0640u) << what;
    // The renamed file is a new inode with one name; b.md alone still holds the old one.
    EXPECT_EQ(stat_of(file).st_nlink, 1u) << what;
  }
}

TEST(AtomicWrite, KeepsOwnerAndGroupOnTheAtomicPath) {
  TempDir dir;
  std::string file = dir.write("a.md", "old");
  // Without root a file can only be given to its present owner, so the test falls back to the
  // writer's own ids.
  uid_t owner = ::geteuid() == 0 ? 4242 : ::geteuid();
  gid_t group = ::geteuid() == 0 ? 4343 : ::getegid();
  ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
  uid_t given_owner = 0;
  gid_t given_group = 0;
  FileWriteCalls calls;
  // Records the ids asked for and still makes the real call, so both the request and its effect on
  // the file can be checked.
  calls.change_owner = [&](int fd, uid_t to_owner, gid_t to_group) {
    given_owner = to_owner;
    given_group = to_group;
    return ::fchown(fd, to_owner, to_group);
  };
  ASSERT_TRUE(write_file_atomic(file, "new", std::nullopt, calls).ok());
  EXPECT_EQ(stat_of(file).st_uid, owner);
  EXPECT_EQ(stat_of(file).st_gid, group);
  if (::geteuid() == 0) {
    EXPECT_EQ(given_owner, 4242u);
    EXPECT_EQ(given_group, 4343u);
  }
}

TEST(AtomicWrite, AFailureInPlaceIsReportedAndTheFileKept) {
  TempDir dir;
  std::string file = dir.write("a.md", "old");
  FileWriteCalls calls;
  // Refuses every open, the one for writing in place included, so no way of writing is left and
  // the error has to reach the caller.
  calls.open = [](const char*, int, mode_t) {
    errno = EACCES;
    return -1;
  };
  auto written = write_file_atomic(file, "new", std::nullopt, calls);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), os_error_text(EACCES));
  EXPECT_EQ(slurp(file), "old");

  // A new file in such a folder cannot be made at all.
  auto fresh = write_file_atomic(dir / "new.md", "x", std::nullopt, folder_refuses_new_files(EACCES));
  ASSERT_FALSE(fresh.ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "new.md"));
}

// Names in `folder` that hold the temporary mark.
std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (is_temporary(entry.path().filename().string())) found.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order; sorting lets the callers compare whole lists.
  std::sort(found.begin(), found.end());
  return found;
}

// Sets both times two minutes back, past the one minute for which a temporary file may belong to a
// save under way.
void make_old(const std::string& path) {
  struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Saves `file` in a child process that is killed once its temporary file is open.
void save_killed_midway(const std::string& file) {
  pid_t child = ::fork();
  // The child normally dies inside open. Should no temporary file be opened, _exit keeps it from
  // running on into the remaining tests, and the signal check in the parent fails.
  if (child == 0) {
    FileWriteCalls calls;
    calls.open = [](const char* path, int flags, mode_t mode) {
      int fd = ::open(path, flags, mode);
      // SIGKILL cannot be caught, so the child has no chance to clean up. Killing after the real
      // open makes sure that the file exists.
      if (is_temporary(path)) ::kill(::getpid(), SIGKILL);
      return fd;
    };
    (void)write_file_atomic(file, "new text", std::nullopt, calls);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(AtomicWrite, WhatAKilledSaveLeftGoesWithTheNextSaveOrListingOfItsFolder) {
  const std::string uuid = "0f5a3c1e-2b4d-4e6f-8a9b-c0d1e2f3a4b5";
  const std::vector<std::string> kept = {
      "b.md.tmp-" + uuid + "x",                         // more after the UUID
      "b.md.tmp-0F5A3C1E-2B4D-4E6F-8A9B-C0D1E2F3A4B5",  // not what the writer makes
      "b.md.tmp-old",
      ".tmp-" + uuid,                                  // no name before the mark
  };
  struct Case {
    const char* what;
    // Returns void because ASSERT macros can only be used in functions that return nothing.
    std::function<void(const TempDir&)> next_visit;
  };
  for (const auto& [what, next_visit] : std::vector<Case>{
           {"save", [](const TempDir& dir) { ASSERT_TRUE(save_file(dir / "a.md", "saved again").ok()); }},
           {"listing", [](const TempDir& dir) { ASSERT_TRUE(do_list_directory((dir.path()).string()).ok()); }},
       }) {
    SCOPED_TRACE(what);
    TempDir dir;
    std::string file = dir.write("a.md", "old text");
    save_killed_midway(file);
    EXPECT_EQ(slurp(file), "old text");
    auto left = temporaries_in(dir.path());
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(left[0].starts_with("a.md.tmp-"));

    // Under a minute old it may be a save under way: it stays.
    next_visit(dir);
    EXPECT_EQ(temporaries_in(dir.path()), left);

    make_old(dir / left[0]);
    // These are aged as well, so that their names and not their age must be what spares them.
    for (const auto& name : kept) make_old(dir.write(name, "not the app's"));
    // A folder whose name matches the full pattern is expected to stay as well.
    make_old(dir.mkdir("c.md.tmp-" + uuid));
    next_visit(dir);
    auto expected = kept;
    expected.push_back("c.md.tmp-" + uuid);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(temporaries_in(dir.path()), expected);
  }
}

}  // namespace
}  // namespace quirel
