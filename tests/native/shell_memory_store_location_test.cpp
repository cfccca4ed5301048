#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/memory_store_location.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

class MemoryStoreLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quirel-memloc-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data" / "quirel");
    fs::create_directories(root_ / "tmp");
  }
  void TearDown() override { fs::remove_all(root_); }

  Result<std::shared_ptr<MemoryStore>> open() {
    return open_memory_store(root_ / "data" / "quirel", root_ / "tmp", [](const fs::path& folder) {
      auto store = FileMemoryStore::create(folder);
      if (!store) return Result<std::shared_ptr<MemoryStore>>(std::move(store).take_error());
      return Result<std::shared_ptr<MemoryStore>>(std::shared_ptr<MemoryStore>(std::move(store).value()));
    });
  }
  void block(const fs::path& path) { std::ofstream(path) << "in the way"; }
  fs::path pid_folder() { return root_ / "tmp" / ("quirel-mem-" + std::to_string(::getpid())); }

  // Where the shared temp folder would be, a folder of another user for a
  // caller who cannot give one away: the system's /var/tmp bound there,
  // seen from a user namespace in which only the caller has an id of its own
  // (anyone else's files belong to nobody). Run in a child, which alone may
  // enter a user namespace; 0 when the store took a folder of its own.
  int open_beside_a_foreign_folder(const fs::path& shared) {
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 10;
    // One write each, as the kernel takes these files.
    auto write = [](const char* file, const std::string& text) {
      int fd = ::open(file, O_WRONLY);
      bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return written;
    };
    if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "1000 " + uid + " 1") ||
        !write("/proc/self/gid_map", "1000 " + gid + " 1")) {
      return 11;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 12;
    if (::mount("/var/tmp", shared.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return 13;
    if (!open()) return 14;
    return fs::is_directory(pid_folder()) ? 0 : 15;
  }

  fs::path root_;
};

TEST_F(MemoryStoreLocation, DataFolderFirst) {
  ASSERT_TRUE(open());
  EXPECT_TRUE(fs::is_directory(root_ / "data" / "quirel" / "memories"));
  EXPECT_FALSE(fs::exists(root_ / "tmp" / "quirel-memories"));
}

TEST_F(MemoryStoreLocation, AFileInTheWayFallsBackToAPrivateTempFolder) {
  block(root_ / "data" / "quirel" / "memories");
  ASSERT_TRUE(open());
  struct stat info {};
  ASSERT_EQ(::stat((root_ / "tmp" / "quirel-memories").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(MemoryStoreLocation, ALinkedTempFolderIsRefusedForTheProcessFolder) {
  block(root_ / "data" / "quirel" / "memories");
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "tmp" / "quirel-memories");
  ASSERT_TRUE(open());
  EXPECT_TRUE(fs::is_directory(pid_folder()));
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(MemoryStoreLocation, AForeignTempFolderIsRefused) {
  block(root_ / "data" / "quirel" / "memories");
  const fs::path shared = root_ / "tmp" / "quirel-memories";
  fs::create_directory(shared);
  if (::geteuid() == 0) {
    // Root gives the folder to another user itself.
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(open());
    EXPECT_TRUE(fs::is_directory(pid_folder()));
    return;
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(open_beside_a_foreign_folder(shared));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user namespace, 11: no id map, 12, 13: no bind, 14: not opened, "
                                       "15: no folder of its own";
}

TEST_F(MemoryStoreLocation, EveryFallbackFailing) {
  block(root_ / "data" / "quirel" / "memories");
  block(root_ / "tmp" / "quirel-memories");
  block(pid_folder());
  auto store = open();
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().rfind("Cannot create memory store even in temp directory: ", 0), 0u);
}

}  // namespace
}  // namespace quirel
