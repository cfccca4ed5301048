/*
 * Checks what the program works out at launch: the version it shows, the path it picks from its
 * arguments, the documents it accepts as URLs, and the initial file, which is handed out once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "shell/app_configuration.h"
#include "shell/launch.h"
#include "shell/menu.h"

namespace quirel {
namespace {

// The version is set once, in CMakeLists.txt's project() line.
TEST(Version, EveryPlaceShowsTheProjectVersion) {
  std::ifstream cmake(QUIREL_SOURCE_DIR "/CMakeLists.txt");
  std::stringstream text;
  text << cmake.rdbuf();
  std::smatch match;
  // Kept in a named string because match holds iterators into it, which must stay valid until the
  // version is copied out.
  const std::string cmake_text = text.str();
  ASSERT_TRUE(std::regex_search(cmake_text, match, std::regex(R"(project\(quirel VERSION (\d+\.\d+\.\d+))")));
  const std::string version = match[1];
  EXPECT_EQ(command_line_answer({"quirel", "--version"}), "Quirel " + version + "\n");
  EXPECT_EQ(menu_model().about.version, version);
  EXPECT_EQ(build_app_configuration().package.version, version);
}

// A name without an extension passes even if nothing exists there, as docs does; one with a
// foreign extension passes only as an existing folder, so /existing/dir.v2 is taken and
// /missing/dir.v2 is not. The -psn_ argument is skipped. Relative results are joined to the
// working folder and normalised, so ../other/README.md gives /home/other/README.md, but an empty
// argument comes back empty.
TEST(LaunchPath, FirstArgumentThatPassesBothTestsTakenAgainstTheWorkingFolder) {
  std::set<std::string> directories = {"/existing/dir.v2", "/home/me/notes"};
  auto is_directory = [&](const std::string& path) { return directories.count(path) > 0; };
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> expected;
  } cases[] = {
      {{"quirel"}, std::nullopt},
      {{"quirel", "-psn_0_123", "docs"}, "/home/me/docs"},
      {{"quirel", "-psn_0_123", "notes"}, "/home/me/notes"},
      {{"quirel", "./notes/"}, "/home/me/notes"},
      {{"quirel", "archive.tiff", "read.md"}, "/home/me/read.md"},
      {{"quirel", "../other/README.md"}, "/home/other/README.md"},
      {{"quirel", "/existing/dir.v2"}, "/existing/dir.v2"},
      {{"quirel", "/missing/dir.v2"}, std::nullopt},
      {{"quirel", ""}, ""},
      {{"quirel", "README.MD", "other.md"}, "/home/me/README.MD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_launch_path(c.argv, "/home/me", is_directory), c.expected) << c.argv.back();
  }
}

// Only file URLs with no host or localhost count. Escapes are decoded, but one that yields invalid
// UTF-8 (%FF) or a slash inside a name (%2F) makes the whole URL refused.
TEST(OpenedDocuments, UrlRules) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///Users/me/My%20Notes.md", "/Users/me/My Notes.md"},
      {"file://localhost/tmp/a.md", "/tmp/a.md"},
      {"file://otherhost/tmp/a.md", std::nullopt},
      {"file:///tmp/folder", "/tmp/folder"},
      {"file:///tmp/photo.tiff", std::nullopt},
      {"file:///tmp/%E7%AC%94%E8%AE%B0.md", "/tmp/笔记.md"},
      {"file:///tmp/bad%FF.md", std::nullopt},
      {"file:///tmp/a%2Fb.md", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(opened_document_path(c.url), c.path) << c.url;
}

// get_initial_file empties the object it is given, so a second request finds nothing.
TEST(InitialFile, TakenOnce) {
  InitialFile initial;
  initial.path = "/tmp/a.md";
  EXPECT_EQ(get_initial_file(initial), "/tmp/a.md");
  EXPECT_EQ(get_initial_file(initial), std::nullopt);
}

}  // namespace
}  // namespace quirel
