#include <gtest/gtest.h>
#include <sys/stat.h>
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
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  block(root_ / "data" / "quirel" / "memories");
  fs::create_directory(root_ / "tmp" / "quirel-memories");
  ASSERT_EQ(::chown((root_ / "tmp" / "quirel-memories").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(open());
  EXPECT_TRUE(fs::is_directory(pid_folder()));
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
