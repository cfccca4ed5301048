/*
 * Checks where the application keeps its data and how a folder from the older location is brought
 * over. The first tests set XDG_DATA_HOME and HOME and read back the folders derived from them.
 * The fixture then builds an old folder under a temporary home and calls adopt_legacy_data_folder,
 * which moves it or, when that fails, keeps it in use. The last test runs move_folder between two
 * file systems.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "framework/home.h"
#include "scoped_env.h"
#include "shell/data_dir.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// XDG_DATA_HOME counts only when it is an absolute path in valid UTF-8; a relative, empty or
// undecodable value falls through to HOME. If HOME is missing or undecodable too, the answer is
// the current folder, ".".
TEST(DataFolder, FollowsXdgDataHomeElseHome) {
  struct Case {
    std::optional<std::string> data_home, home;
    std::string expected;
  } cases[] = {
      {"/srv/data", "/home/me", "/srv/data"},
      {"relative/data", "/home/me", "/home/me/.local/share"},
      {"", "/home/me", "/home/me/.local/share"},
      {"/not/utf8/\xff", "/home/me", "/home/me/.local/share"},
      {std::nullopt, "/home/me/", "/home/me/.local/share"},
      {std::nullopt, std::nullopt, "."},
      {std::nullopt, "/home/\xff", "."},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so the variables are back to their old values before the next row
    // sets its own.
    ScopedEnv env;
    env.set("XDG_DATA_HOME", c.data_home);
    env.set("HOME", c.home);
    EXPECT_EQ(app_data_dir().string(), c.expected)
        << c.data_home.value_or("(unset)") << " / " << c.home.value_or("(unset)");
  }
  ScopedEnv env;
  env.set("HOME", "/home/me/");
  EXPECT_EQ(legacy_app_data_dir(), fs::path("/home/me/Library/Application Support"));
  // The second set of HOME does not overwrite the value saved by the first, so the destructor
  // still restores what was there before the test.
  env.set("HOME", std::nullopt);
  EXPECT_EQ(legacy_app_data_dir(), std::nullopt);
}

// Each reader of HOME takes what it needs: the guards any set value, the
// folders under it only valid text.
TEST(HomeFolder, ComesFromTheEnvironment) {
  // An empty HOME is a set value and comes back as an empty string from both readers, unlike an
  // unset one, which gives nullopt.
  struct Case {
    std::optional<std::string> home, variable, text;
  } cases[] = {
      {"/home/me", "/home/me", "/home/me"},
      {"", "", ""},
      {"/home/\xff\xfe", "/home/\xff\xfe", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("HOME", c.home);
    EXPECT_EQ(home_variable(), c.variable) << c.home.value_or("(unset)");
    EXPECT_EQ(home_from_environment(), c.text) << c.home.value_or("(unset)");
  }
}

class LegacyDataFolder : public ::testing::Test {
 protected:
  LegacyDataFolder() {
    env_.set("HOME", home_.path().string());
    env_.set("XDG_DATA_HOME", std::nullopt);
  }
  // After a failed move app_data_dir answers with the old folder although the environment names
  // the new one. Passing nullopt clears that choice, which would otherwise reach later tests in
  // the same process.
  ~LegacyDataFolder() override { use_app_data_dir(std::nullopt); }

  fs::path old_folder() const { return home_.path() / "Library/Application Support/quirel"; }
  fs::path new_folder() const { return home_.path() / ".local/share/quirel"; }
  void write_old(const std::string& relative, const std::string& text) const {
    home_.write("Library/Application Support/quirel/" + relative, text);
  }

  TempDir home_;
  // Declared after home_ and therefore destroyed first: HOME stops naming the temporary folder
  // before home_ goes.
  ScopedEnv env_;
};

TEST_F(LegacyDataFolder, MovedOnceWithEverythingInItAndNothingLeftBehind) {
  write_old("settings.json", R"({"theme": "dark"})");
  write_old("snapshots/0123456789ab/20260101T000000_deadbeef.snap", "# An old version\n");
  // Sets the mode outright, so that the check after the move does not depend on the umask.
  fs::permissions(old_folder(), fs::perms::owner_all, fs::perm_options::replace);

  adopt_legacy_data_folder();
  EXPECT_EQ(app_data_dir() / "quirel", new_folder());
  EXPECT_EQ(testing::slurp(new_folder() / "settings.json"), R"({"theme": "dark"})");
  EXPECT_EQ(testing::slurp(new_folder() / "snapshots/0123456789ab/20260101T000000_deadbeef.snap"), "# An old version\n");
  EXPECT_EQ(fs::status(new_folder()).permissions(), fs::perms::owner_all);
  // The parents go too once they are empty: first Application Support, then Library.
  EXPECT_FALSE(fs::exists(home_.path() / "Library"));

  // Once the new folder exists, a folder at the old place is left alone.
  write_old("settings.json", R"({"theme": "minimal"})");
  adopt_legacy_data_folder();
  EXPECT_EQ(testing::slurp(new_folder() / "settings.json"), R"({"theme": "dark"})");
  EXPECT_EQ(testing::slurp(old_folder() / "settings.json"), R"({"theme": "minimal"})");
}

// Clearing up stops at the first parent that still holds something: Application Support is empty
// and goes, Library stays for the sake of Preferences.
TEST_F(LegacyDataFolder, OtherFilesBesideTheOldFolderStay) {
  write_old("settings.json", "{}");
  home_.write("Library/Preferences/other.plist", "kept");
  adopt_legacy_data_folder();
  EXPECT_TRUE(fs::exists(new_folder() / "settings.json"));
  EXPECT_FALSE(fs::exists(home_.path() / "Library/Application Support"));
  EXPECT_EQ(testing::slurp(home_.path() / "Library/Preferences/other.plist"), "kept");
}

TEST_F(LegacyDataFolder, AFailedMoveKeepsTheOldFolderInUse) {
  write_old("settings.json", R"({"theme": "dark"})");
  // With a plain file named .local, the folders .local/share cannot be created, so the move has to
  // fail.
  home_.write(".local", "a file where the folder would go");
  ::testing::internal::CaptureStderr();
  adopt_legacy_data_folder();
  std::string said = ::testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix; the system's reason that follows it is left open.
  EXPECT_EQ(said.rfind("[data] Cannot move " + old_folder().string() + " to " + new_folder().string() + ": ", 0), 0u)
      << said;
  EXPECT_NE(said.find("Using the old folder."), std::string::npos) << said;
  EXPECT_EQ(app_data_dir() / "quirel", old_folder());
  EXPECT_EQ(testing::slurp(old_folder() / "settings.json"), R"({"theme": "dark"})");
}

// /dev/shm is a file system of its own on Linux: the rename cannot cross
// it, so the folder is copied and the old one removed.
TEST(MoveFolder, AcrossFileSystemsCopiesLinksModesAndContents) {
  TempDir target;
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  std::string pattern = "/dev/shm/quirel-move-XXXXXX";
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  fs::path source_root = pattern;
  struct stat a {}, b {};
  ::stat(source_root.c_str(), &a);
  ::stat(target.path().c_str(), &b);
  // On one device a plain rename would succeed and the copy would go untested. The skip returns at
  // once, so the source folder is removed before it.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(source_root);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  fs::path from = source_root / "quirel";
  fs::create_directories(from / "memories");
  std::ofstream(from / "memories/one.md") << "remembered";
  std::ofstream(from / "enterprise.json") << "{}";
  fs::permissions(from / "enterprise.json", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  // The link is relative, and its text must arrive unchanged to point at the copied file in the
  // new place.
  fs::create_symlink("memories/one.md", from / "link");

  // Nothing here creates share, so move_folder has to make the parent itself.
  fs::path to = target.path() / "share/quirel";
  ASSERT_TRUE(move_folder(from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_FALSE(fs::exists(target.path() / "share/quirel.moving"));
  EXPECT_EQ(testing::slurp(to / "memories/one.md"), "remembered");
  EXPECT_EQ(fs::status(to / "enterprise.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::read_symlink(to / "link"), "memories/one.md");
  fs::remove_all(source_root);
}

}  // namespace
}  // namespace quirel
