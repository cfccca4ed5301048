/*
 * Checks how the settings file is read, written and protected, and how the debug log keeps its
 * entries. The fixture points HOME at a folder of its own, and the tests damage the file directly
 * or go through save_settings, update_settings and save_terminal_providers, then read back both
 * the file and load_settings. The log test needs no folder and works on a LogBuffer in memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "failing_writes.h"
#include "framework/files.h"
#include "shell/data_dir.h"
#include "shell/debug_log.h"
#include "shell/provider_settings.h"
#include "shell/settings.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The process id keeps test processes that run side by side out of each other's folder.
    home_ = fs::temp_directory_path() / ("quirel-settings-" + std::to_string(::getpid()));
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", saved_home_.c_str(), 1);
    // Gives the owner's rights back first, since a folder without write permission could not be
    // emptied.
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(home_);
  }
  // Goes around save_settings, so the file can hold bytes that are not valid settings.
  void write_raw(const std::string& bytes) {
    std::ofstream(settings_path(), std::ios::binary) << bytes;
  }

  std::string saved_home_;
  fs::path home_;
};

TEST_F(SettingsTest, SaveWritesSortedPrettyJsonWithoutFinalNewline) {
  EXPECT_EQ(load_settings(), Json::object());
  ASSERT_TRUE(save_settings(Json{{"theme", "dark"}}));
  EXPECT_EQ(*read_whole_file(settings_path()), "{\n  \"theme\": \"dark\"\n}");
  // The keys go in as z, a, m and must come out as a, m, z, the nested ones sorted too; empty
  // containers stay on one line.
  ASSERT_TRUE(save_settings(Json{{"z", Json::object()}, {"a", Json::array()}, {"m", {{"y", 1}, {"b", 2}}}}));
  EXPECT_EQ(*read_whole_file(settings_path()),
            "{\n  \"a\": [],\n  \"m\": {\n    \"b\": 2,\n    \"y\": 1\n  },\n  \"z\": {}\n}");
  struct stat folder {};
  ASSERT_EQ(::stat(settings_path().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// Text that does not parse or is not UTF-8 reads as an empty object. Valid JSON of another kind is
// returned as it is, so a caller of load_settings cannot count on getting an object.
TEST_F(SettingsTest, DamagedFilesReadAsEmptyAndOtherValuesUnchanged) {
  struct Case {
    std::string bytes;
    Json expected;
  } cases[] = {
      {"{not json", Json::object()},
      {"\xff\xfe{}", Json::object()},
      {"[1, 2]", Json::array({1, 2})},
      {"7", Json(7)},
  };
  for (const auto& c : cases) {
    write_raw(c.bytes);
    EXPECT_EQ(load_settings(), c.expected) << c.bytes;
  }
}

TEST_F(SettingsTest, AFailedSaveReportsAndKeepsTheOldFile) {
  ASSERT_TRUE(save_settings(Json{{"theme", "dark"}}));
  Status saved = ok();
  {
    // The new text is far longer than 8 bytes, so the write fails partway. The limit ends with
    // this block, and saved is declared outside it so that the result can be checked afterwards.
    testing::FileSizeLimit full_disk(8);
    saved = save_settings(Json{{"theme", "github"}, {"recentFolders", Json::array({"/a/long/enough/path"})}});
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to save settings: File too large (os error 27)");
  EXPECT_EQ(load_settings(), (Json{{"theme", "dark"}}));
  // Nothing half-written is left beside it.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(settings_path().parent_path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"settings.json"});
}

// An array counts as unreadable here although load_settings returns it, since settings must be an
// object to take keys. Each damaged file gets the next free name, .bak, then .bak.2, then .bak.3,
// so an earlier copy is not overwritten; both update_settings and save_settings do this.
TEST_F(SettingsTest, AnUnreadableFileIsKeptAsideBeforeASaveReplacesIt) {
  const std::string damaged[] = {"{not json", "[1, 2]"};
  for (const auto& bytes : damaged) {
    write_raw(bytes);
    ASSERT_TRUE(update_settings([](Json& settings) {
      settings["theme"] = "dark";
      return true;
    }));
  }
  write_raw("{also damaged");
  ASSERT_TRUE(save_settings(Json{{"theme", "github"}}));
  auto folder = settings_path().parent_path();
  EXPECT_EQ(*read_whole_file(folder / "settings.json.bak"), "{not json");
  EXPECT_EQ(*read_whole_file(folder / "settings.json.bak.2"), "[1, 2]");
  EXPECT_EQ(*read_whole_file(folder / "settings.json.bak.3"), "{also damaged");
  EXPECT_EQ(load_settings(), (Json{{"theme", "github"}}));
}

// The page's changes and the providers' save go through the one writer:
// neither drops the other's keys, however they interleave.
TEST_F(SettingsTest, ThePagesChangesAndTheProvidersSaveKeepEachOthersKeys) {
  auto store = std::make_shared<MemoryCredentialStore>();
  SecretFields secrets(store, nullptr);
  // Both writers store the round's number, so a lost change shows as an old one: if the page's
  // update read the file in round 7 before the providers' save and wrote after it, the name would
  // still be 6.
  for (int round = 0; round < 1000; ++round) {
    std::string value = std::to_string(round);
    Json providers = Json::array({{{"id", "p"}, {"name", value}, {"envVars", Json::array()}, {"isDefault", false}}});
    std::thread providers_save([&] { ASSERT_TRUE(save_terminal_providers(providers, secrets)); });
    ASSERT_TRUE(update_settings([&](Json& settings) {
      settings["theme"] = value;
      return true;
    }));
    // The thread uses providers and secrets by reference, so it must end before the round does,
    // and before the file is compared.
    providers_save.join();
    auto settings = load_settings();
    ASSERT_EQ(settings["theme"], value) << "round " << round;
    ASSERT_EQ(settings["terminal_providers"][0]["name"], value) << "round " << round;
  }
}

TEST(DebugLog, RingKeepsTheNewest500InPushOrder) {
  LogBuffer log;
  // Pushes 0 to 500, one more than fits, so 0 drops out and 1 becomes the oldest.
  for (int i = 0; i < 501; ++i) log.push("info", "ai", std::to_string(i));
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 500u);
  EXPECT_EQ(entries.front().message, "1");
  EXPECT_EQ(entries.back().message, "500");
  log.push("info", "ai", "");
  EXPECT_EQ(log.entries().back().message, "");
  // Refers into entries, a copy taken earlier, so the later push and clear leave it alone.
  const auto& stamp = entries.back().timestamp;
  // Twelve characters with a colon at 2 and a point at 8 fit a time such as 09:05:07.123.
  ASSERT_EQ(stamp.size(), 12u);
  EXPECT_EQ(stamp[2], ':');
  EXPECT_EQ(stamp[8], '.');
  // The 14 characters cover the opening brace, the key and the value's first quote, which proves
  // that timestamp is written first.
  EXPECT_EQ(dump_compact(to_json(entries.back())).substr(0, 14), "{\"timestamp\":\"");
  log.clear();
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
}  // namespace quirel
