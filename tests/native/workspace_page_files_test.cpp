/*
 * Checks which files open_page_file hands out as an open descriptor and which it refuses with an
 * error text. The fixture points HOME at a temporary folder, fills it with files and links, and
 * shows its notes folder to a PageScope; the tests then ask for paths through that scope. A
 * descriptor that is returned belongs to the caller, so the tests close it. The last test needs no
 * files and passes leading bytes straight to is_page_file_type.
 */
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
    // Copied into a string at once, because the setenv that follows may invalidate the pointer
    // getenv returned.
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.path().c_str(), 1);
    key_ = home_.write(".ssh/id_ed25519", "PRIVATE KEY");
    picture_ = home_.write("notes/sunset.png", "\x89PNG\r\n\x1a\n");
    std::filesystem::create_symlink(key_, home_ / "notes/key-link.png");
    // Resolving a hard link does not lead back to .ssh, so this path looks like an ordinary file
    // in notes, while its bytes are still those of the key.
    std::filesystem::create_hard_link(key_, home_ / "notes/key-hard.png");
    std::filesystem::create_hard_link(picture_, home_ / "notes/sunset-again.png");
    ::mkfifo((home_ / "notes/pipe.png").c_str(), 0600);
    home_.write("notes/settings.conf", "token = secret");
    home_.write("notes/sub/inner.md", "# Inner");
    home_.write("notes/named.png", "not a picture at all");
    // A byte order mark, an XML declaration and a comment all come before the root element, and
    // the file must still count as a picture.
    home_.write("notes/drawing.svg", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<svg width=\"2\"/>");
    // Just a zip signature and a member name, so acceptance rests on the leading bytes and not on
    // a complete archive.
    home_.write("notes/report.docx", std::string("PK\3\4", 4) + "word/document.xml");
    // Real picture bytes, so only its place outside notes can get it refused.
    home_.write("outside.png", "\x89PNG\r\n\x1a\n");
    ASSERT_TRUE(scope_.show(home_ / "notes"));
  }
  void TearDown() override { ::setenv("HOME", old_home_.c_str(), 1); }

  TempDir home_;
  std::string old_home_;
  std::string key_;
  std::string picture_;
  PageScope scope_;
};

TEST_F(PageFiles, ServesPicturesAndRefusesEveryRoadToASecret) {
  struct Case {
    std::string path;
    const char* error;  // nullptr: served
  };
  // Opening a pipe that has no writer normally blocks a reader, so the pipe case would hang the
  // test if the file were opened in the plain way before its kind is known.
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
      {home_ / "notes/sub", "Not a regular file"},
      {home_ / "notes/pipe.png", "Not a regular file"},
      {home_ / "notes/missing.png", "Not a regular file"},
      // Only pictures and the viewers' documents, judged by their bytes.
      {home_ / "notes/drawing.svg", nullptr},
      {home_ / "notes/report.docx", nullptr},
      {home_ / "notes/settings.conf", "Permission denied"},
      {home_ / "notes/named.png", "Permission denied"},
      // Only inside the folder the window shows.
      {home_ / "outside.png", "Permission denied"},
      {home_ / "notes/../outside.png", "Permission denied"},
  };
  for (const auto& c : cases) {
    auto opened = open_page_file(c.path, scope_);
    if (c.error == nullptr) {
      ASSERT_TRUE(opened) << c.path << ": " << opened.error();
      ::close(*opened);
    } else {
      ASSERT_FALSE(opened) << c.path;
      EXPECT_EQ(opened.error(), c.error) << c.path;
    }
  }
}

TEST_F(PageFiles, ServesNothingBeforeAFolderIsShownAndFollowsTheShownFolder) {
  PageScope none;
  EXPECT_FALSE(open_page_file(picture_, none));
  EXPECT_EQ(none.show(home_ / "notes/missing").error(), "Not a valid directory");
  // Showing a second folder replaces the first: outside.png is refused while notes is shown and is
  // served once the home folder is.
  ASSERT_TRUE(scope_.show(home_.path()));
  auto opened = open_page_file(home_ / "outside.png", scope_);
  ASSERT_TRUE(opened) << opened.error();
  ::close(*opened);
}

TEST(PageFileType, TellsPicturesFromTheirBytes) {
  // Explicit lengths keep the zero bytes, which would otherwise end the string. The avif literal
  // is split because the f of ftyp would be read as a further hex digit of \x1C. The false cases
  // share a beginning or a tag with a real type: "BMW" starts with BM, "<svgish>" with <svg.
  const std::pair<std::string, bool> cases[] = {
      {std::string("\xFF\xD8\xFF\xE0", 4), true},
      {"GIF89a", true},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), true},
      {std::string("\0\0\0\x1C" "ftypavif", 12), true},
      {std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0", 18), true},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">", true},
      {"BMW owners club", false},
      {"<svgish>", false},
      {"<html><svg></svg></html>", false},
      {"[remote]\ntype = s3", false},
      {"", false},
  };
  for (const auto& [head, picture] : cases) EXPECT_EQ(is_page_file_type(head), picture) << head;
}

}  // namespace
}  // namespace quirel
