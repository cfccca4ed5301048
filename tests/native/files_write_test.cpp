#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "framework/files.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::entries_in;
using testing::slurp;
using testing::TempDir;

struct stat stat_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

bool is_temporary(const std::string& path) { return path.find(".tmp-") != std::string::npos; }

// Opening a new temporary file fails as in a folder the user cannot write.
FileWriteCalls folder_refuses_new_files(int error_number) {
  FileWriteCalls calls;
  calls.open = [error_number](const char* path, int flags, mode_t mode) {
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
  for (const auto& c : cases) {
    // Without root the file is the writer's own: there is no owner to give away.
    if (c.calls.change_owner && ::geteuid() != 0) continue;
    TempDir dir;
    std::string file = dir.write("a.md", "old text that is longer");
    std::string other = dir / "b.md";
    if (c.hard_link) ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    // Owned by someone else: kept by the rename as root, by writing in place otherwise.
    if (::geteuid() == 0) ASSERT_EQ(::chown(file.c_str(), 4242, 4343), 0);
    auto before = stat_of(file);

    ASSERT_TRUE(write_file_atomic(file, "new", std::nullopt, c.calls).ok()) << c.what;
    EXPECT_EQ(slurp(file), "new") << c.what;
    auto after = stat_of(file);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
    EXPECT_EQ(after.st_gid, before.st_gid) << c.what;
    if (c.hard_link) EXPECT_EQ(slurp(other), "new");
    EXPECT_EQ(entries_in(dir.path()), c.hard_link ? 2u : 1u) << c.what;
  }
}

TEST(AtomicWrite, KeepsOwnerAndGroupOnTheAtomicPath) {
  TempDir dir;
  std::string file = dir.write("a.md", "old");
  uid_t owner = ::geteuid() == 0 ? 4242 : ::geteuid();
  gid_t group = ::geteuid() == 0 ? 4343 : ::getegid();
  ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
  uid_t given_owner = 0;
  gid_t given_group = 0;
  FileWriteCalls calls;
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

}  // namespace
}  // namespace quirel
