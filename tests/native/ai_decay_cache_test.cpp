/*
 * Checks how a tool output that is too large is written to a file in the decay-cache folder,
 * recorded as a memory and replaced by a shortened text that points to the file. Separate tests
 * cover the parts: the file name, the memory's fields and the removal of old files. The full path
 * runs with a TaskPool, and the tests wait for the pool to go idle before they look at the folder
 * or the store.
 */
#include "ai/decay_cache.h"

#include <gtest/gtest.h>

#include <regex>

#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;

// Moves the modification time into the past, so the age limit can be tested without waiting. It
// uses the file clock because last_write_time takes that clock's time points.
void age(const fs::path& path, std::chrono::seconds by) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

TEST(DecayCache, FileNamesCarryTheSafeToolName) {
  struct Case {
    const char* tool;
    const char* part;
  };
  // The name is cut at 32 characters: 26 lower-case letters and A to F. Each character outside the
  // accepted set becomes one underscore, counted by character and not by byte, so the two Japanese
  // letters give two.
  const Case cases[] = {
      {"mcp__github__search_code", "mcp__github__search_code"},
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", "abcdefghijklmnopqrstuvwxyzABCDEF"},
      {"my tool.v2", "my_tool_v2"},
      {"../../etc", "______etc"},
      {"日本-x", "__-x"},
  };
  for (const auto& c : cases) {
    std::string name = decay_file_name(c.tool);
    std::smatch parts;
    // The eight hex digits are matched by shape only. This has to be an ASSERT, because parts[1]
    // means nothing without a match.
    ASSERT_TRUE(std::regex_match(name, parts, std::regex("decay-(.*)-([0-9a-f]{8})\\.txt"))) << name;
    EXPECT_EQ(parts[1], c.part) << c.tool;
  }
}

TEST(DecayCache, TheMemoryDescribesTheSetAsideOutput) {
  // A fixed time lets both timestamps be compared exactly.
  SystemTime at = std::chrono::system_clock::from_time_t(1700000000);
  Memory with_summary = decay_memory("grep_files", "Found ~3 matches.", 34304, at);
  EXPECT_EQ(with_summary.content, "Tool 'grep_files': Found ~3 matches. Output was 34KB, saved to decay cache.");
  EXPECT_EQ(with_summary.memory_type, MemoryType::Episodic);
  EXPECT_EQ(with_summary.importance, 0.3f);
  EXPECT_EQ(with_summary.metadata.tags, (std::vector<std::string>{"decay:grep_files", "auto-decay"}));
  EXPECT_EQ(with_summary.metadata.source, "auto-decay");
  EXPECT_FALSE(with_summary.metadata.workspace_path.has_value());
  // The id stays empty here; the store makes one when such a memory is saved.
  EXPECT_EQ(with_summary.id, "");
  EXPECT_EQ(with_summary.created_at, 1700000000);
  EXPECT_EQ(with_summary.accessed_at, 1700000000);
  // Without a summary a different sentence is used, and the tool name appears in it as given,
  // space included.
  EXPECT_EQ(decay_memory("my tool", "", 33280, at).content,
            "Tool 'my tool' produced large output (32KB), saved to decay cache.");
}

TEST(DecayCache, AnOversizedOutputIsKeptWholeAndShortenedForTheModel) {
  TempDir dir;
  auto store = FileMemoryStore::create(dir.path() / "memories").value();
  TaskPool tasks;
  std::string output;
  // Forty lines of 1001 bytes make 40040 bytes, which is 39.1 KB and prints as 39KB.
  for (int i = 0; i < 40; ++i) output += std::string(1000, 'a' + i % 26) + "\n";

  std::string result = set_aside_tool_output(tasks, store, dir.path(), "run_python", output);
  tasks.wait_idle();

  // The empty braces stand for the default directory_iterator, which is the end of the range.
  auto files = std::vector<fs::path>(fs::directory_iterator(dir.path() / "decay-cache"), {});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(slurp(files[0]), output);
  std::string path = files[0].string();
  EXPECT_EQ(result.substr(result.find("\n\n[Output too large")),
            "\n\n[Output too large (39KB) \u2014 full content saved to: " + path + "]\nPython output was 39KB. Full output in " +
                path + ".");
  // Of 40 lines, 20 + 10 are kept. They come to about 30 KB, which the byte cut leaves alone; if
  // it applied here, it would remove this marker from the middle.
  EXPECT_NE(result.find("... [10 lines omitted] ..."), std::string::npos);
  auto memories = store->search("run_python", 10).value();
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(memories[0].content, "Tool 'run_python' produced large output (39KB), saved to decay cache.");
}

TEST(DecayCache, AnUnwritableCacheFallsBackToTheTruncatedForm) {
  TempDir dir;
  auto store = FileMemoryStore::create(dir.path() / "memories").value();
  // A plain file at this path makes it impossible to create decay-cache below it. The memory store
  // lives outside that path and keeps working.
  dir.write("quirel", "a file where the product folder should be");
  TaskPool tasks;
  std::string output(40000, 'z');

  std::string result = set_aside_tool_output(tasks, store, dir.path() / "quirel", "other_tool", output);
  tasks.wait_idle();
  std::string expected_start = std::string(1500, 'z') + "\n\n[... 38000 chars omitted ...]\n\n" +
                               std::string(500, 'z') + "\n[Truncated: result was 40000 bytes]\nLarge result (39KB) saved to " +
                               (dir.path() / "quirel" / "decay-cache" / "decay-other_tool-").string();
  // The name ends in digits the test cannot predict, so the text is compared up to them and then
  // only its ending is checked.
  EXPECT_EQ(result.substr(0, expected_start.size()), expected_start);
  EXPECT_TRUE(result.ends_with(".txt.")) << result.substr(expected_start.size());
  EXPECT_EQ(store->search("other_tool", 10).value().size(), 1u);
}

TEST(DecayCache, CleanupDeletesFilesOlderThanADay) {
  TempDir dir;
  auto cache = dir.path() / "decay-cache";
  // One second under a day, less five more, so that a slow run does not push the fresh file over
  // the limit.
  age(dir.write("decay-cache/fresh.txt", "f"), std::chrono::seconds(86399 - 5));
  age(dir.write("decay-cache/stale.txt", "s"), std::chrono::seconds(86401));
  fs::create_directories(cache / "folder");
  // The folder is well past the limit and must still stay, as cleanup deletes only files.
  age(cache / "folder", std::chrono::seconds(200000));

  cleanup_decay_cache(dir.path());
  EXPECT_TRUE(fs::exists(cache / "fresh.txt"));
  EXPECT_FALSE(fs::exists(cache / "stale.txt"));
  EXPECT_TRUE(fs::exists(cache / "folder"));

  TempDir empty;
  // A missing cache folder is no error, and cleanup must not create it.
  cleanup_decay_cache(empty.path());
  EXPECT_FALSE(fs::exists(empty.path() / "decay-cache"));
}

}  // namespace
}  // namespace quirel
