#include "workspace/page_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::TempDir;

// A home folder with a key under .ssh, and a documents folder beside it that
// reaches the key by every road a stranger's document could name.
class PageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.path().c_str(), 1);
    key_ = home_.write(".ssh/id_ed25519", "PRIVATE KEY");
    picture_ = home_.write("notes/sunset.png", "\x89PNG\r\n\x1a\n");
    std::filesystem::create_symlink(key_, home_ / "notes/key-link.png");
    std::filesystem::create_hard_link(key_, home_ / "notes/key-hard.png");
    std::filesystem::create_hard_link(picture_, home_ / "notes/sunset-again.png");
    ::mkfifo((home_ / "notes/pipe.png").c_str(), 0600);
  }
  void TearDown() override { ::setenv("HOME", old_home_.c_str(), 1); }

  TempDir home_;
  std::string old_home_;
  std::string key_;
  std::string picture_;
};

TEST_F(PageFiles, ServesPicturesAndRefusesEveryRoadToASecret) {
  struct Case {
    std::string path;
    const char* error;  // nullptr: served
  };
  const Case cases[] = {
      {picture_, nullptr},
      {home_ / "notes/sunset-again.png", nullptr},  // a hard link of a plain file
      {key_, "Permission denied"},
      {home_ / "notes/key-link.png", "Permission denied"},
      {home_ / "notes/key-hard.png", "Permission denied"},
      {"/proc/self/environ", "Permission denied"},
      {"/proc/self/pagemap", "Permission denied"},
      {"/sys/kernel/mm/transparent_hugepage/enabled", "Permission denied"},
      {"/dev/zero", "Permission denied"},
      {"/etc/passwd", "Permission denied"},
      {home_ / "notes", "Not a regular file"},
      {home_ / "notes/pipe.png", "Not a regular file"},
      {home_ / "notes/missing.png", "Not a regular file"},
  };
  for (const auto& c : cases) {
    auto opened = open_page_file(c.path);
    if (c.error == nullptr) {
      ASSERT_TRUE(opened) << c.path << ": " << opened.error();
      ::close(*opened);
    } else {
      ASSERT_FALSE(opened) << c.path;
      EXPECT_EQ(opened.error(), c.error) << c.path;
    }
  }
}

}  // namespace
}  // namespace quirel
