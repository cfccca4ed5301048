#include "ai/transcripts.h"

#include <gtest/gtest.h>

#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;

SystemTime new_year_morning() {
  using namespace std::chrono;
  return sys_days{year{2025} / 1 / 1} + hours{9} + minutes{30};
}

TEST(Transcripts, FileNames) {
  struct Case {
    const char* session;
    const char* name;
  };
  const Case cases[] = {
      {"3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f", "20250101_093000_3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d.json"},
      {"session.with/slash-and-more-than-forty-chars", "20250101_093000_session_with_slash-and-more-than.json"},
      {"", "20250101_093000_.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(transcript_file_name(c.session, new_year_morning()), c.name) << c.session;
}

TEST(Transcripts, WritesCompactMessagesAndPrunesAfterSevenDays) {
  TempDir dir;
  std::vector<ChatMessage> conversation = {
      {"user", "hi", std::nullopt, std::nullopt},
      {"assistant", std::nullopt, std::vector<ToolCall>{{"c1", "function", {"read_file", "{}"}}}, std::nullopt},
  };
  ASSERT_TRUE(write_transcript(dir.path(), "s1", conversation, new_year_morning()).ok());
  auto first = dir.path() / "transcripts" / "20250101_093000_s1.json";
  EXPECT_EQ(slurp(first),
            R"([{"role":"user","content":"hi"},{"role":"assistant","tool_calls":[{"id":"c1","type":"function","function":{"name":"read_file","arguments":"{}"}}]}])");

  auto week_old = dir.write("transcripts/old.json", "[]");
  fs::last_write_time(week_old, fs::file_time_type::clock::now() - std::chrono::seconds(604801));
  auto six_days = dir.write("transcripts/recent.json", "[]");
  fs::last_write_time(six_days, fs::file_time_type::clock::now() - std::chrono::hours(24 * 6));
  ASSERT_TRUE(write_transcript(dir.path(), "s2", conversation, new_year_morning()).ok());
  EXPECT_FALSE(fs::exists(week_old));
  EXPECT_TRUE(fs::exists(six_days));
  EXPECT_TRUE(fs::exists(first));
}

TEST(Transcripts, FailuresAreReportedWithTheirTag) {
  TempDir dir;
  dir.write("quirel", "a file where the product folder should be");
  ::testing::internal::CaptureStderr();
  TaskPool tasks;
  save_transcript(tasks, dir.path() / "quirel", "s", {});
  tasks.wait_idle();
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.rfind("[ai:transcript] failed to create dir: ", 0), 0u) << errors;
}

}  // namespace
}  // namespace quirel
