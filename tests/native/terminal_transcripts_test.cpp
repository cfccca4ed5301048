// Transcript files: the writer's header, limit and closing, and the folder's
// listing, purge, reading and deleting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fmt/format.h>

#include "terminal/session_logger.h"
#include "terminal/transcripts.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::unique_ptr<SessionLogger> new_logger(const fs::path& folder, std::string_view id = "0f3c9a2e-1111") {
  auto logger = SessionLogger::create(folder, id, std::nullopt, "/work");
  EXPECT_TRUE(logger) << logger.error();
  return std::move(logger).value();
}

// Moves the access and modification times into the past, so that the purge can be tested without
// waiting.
void set_age(const fs::path& file, int64_t seconds) {
  auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - seconds;
  utimbuf times{when, when};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

// Repeats the logger's header layout, with a blank line before the body, so the listing can be
// tested with chosen start times.
std::string transcript(std::string_view started, std::string_view body = "") {
  return fmt::format("# version: 1\n# session: id\n# started: {}\n# provider: \n# cwd: /home/u/proj\n\n{}", started,
                     body);
}

// Line breaks in the id and folder must not start new header lines: "ab\ncd\r" becomes "ab cd" and
// "/a\nb" becomes "/a b". The file name keeps the id unchanged.
TEST(SessionLogger, HeaderNameAndClosing) {
  TempDir dir;
  auto logger = SessionLogger::create(dir.path(), "ab\ncd\r", std::string("K=\u2026"), "/a\nb");
  ASSERT_TRUE(logger);
  std::string name = (*logger)->path().filename().string();
  // The sample date only supplies a length: 16 characters for the time stamp and dashes, 6 for the
  // id and 4 for ".log", 26 in all.
  EXPECT_EQ(name.size(), std::string("20261214-173110-ab\ncd\r.log").size());
  EXPECT_TRUE(name.ends_with("-ab\ncd\r.log")) << name;
  // Escape sequences go into the file as they are; they are removed on reading.
  ASSERT_TRUE((*logger)->write("body\x1b[31mred"));
  // Taken now, because close consumes the logger.
  auto path = (*logger)->path();
  ASSERT_TRUE(SessionLogger::close(std::move(logger).value()));
  std::string text = testing::slurp(path);
  EXPECT_TRUE(text.starts_with("# version: 1\n# session: ab cd\n# started: 20")) << text;
  EXPECT_NE(text.find("+00:00\n# provider: K=\u2026\n# cwd: /a b\n\nbody\x1b[31mred\n# closed: 20"), std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("+00:00\n"));
  struct stat attributes {};
  ASSERT_EQ(::stat(path.c_str(), &attributes), 0);
  EXPECT_EQ(attributes.st_mode & 0777, 0400u);
  // Read-only for its owner, and still deleted through the folder.
  auto closed = new_logger(dir.path());
  auto closed_path = closed->path();
  ASSERT_TRUE(SessionLogger::close(std::move(closed)));
  // Removing a file needs write permission on its folder, not on the file.
  EXPECT_TRUE(delete_terminal_log(dir.path(), closed_path.filename().string()));
  EXPECT_FALSE(fs::exists(closed_path));

  auto short_id = new_logger(dir.path(), "abcde");
  EXPECT_TRUE(short_id->path().filename().string().ends_with("-abcde.log"));
  auto discarded = short_id->path();
  // Unlike close, discard removes the file.
  ASSERT_TRUE(SessionLogger::discard(std::move(short_id)));
  EXPECT_FALSE(fs::exists(discarded));
}

TEST(SessionLogger, TenMebibytesHeaderIncluded) {
  TempDir dir;
  auto logger = new_logger(dir.path());
  // The header counts towards the limit, so the room for text is what remains after it.
  uint64_t header = logger->bytes_written();
  // Leaves room for exactly 10 bytes: 11 are refused, then 10 fit, and after that not even one.
  std::string fill(TRANSCRIPT_SIZE_LIMIT - header - 10, 'x');
  ASSERT_TRUE(logger->write(fill));
  EXPECT_EQ(logger->write(std::string(11, 'y')).error(), "Log file size limit exceeded");
  ASSERT_TRUE(logger->write(std::string(10, 'z')));  // exactly at the limit
  EXPECT_EQ(logger->bytes_written(), TRANSCRIPT_SIZE_LIMIT);
  EXPECT_FALSE(logger->write("!"));
  auto path = logger->path();
  ASSERT_TRUE(SessionLogger::close(std::move(logger)));
  std::string text = testing::slurp(path);
  // A write that is too long is refused whole, not cut. Neither the header nor the closing line
  // contains a "y", so a single one would come from the refused write.
  EXPECT_EQ(text.find('y'), std::string::npos);
  // The closing line is still added to a full file.
  EXPECT_NE(text.find("xzzzzzzzzzz\n# closed: "), std::string::npos);
}

TEST(TerminalLogs, ListingPurgesSortsAndMarksRecovered) {
  TempDir dir;
  dir.write("a.log", transcript("2026-12-14T10:00:00+00:00", "\n# closed: 2026-12-14T10:01:00+00:00\n"));
  // The words "# closed:" inside the program's output are enough for this file not to be marked as
  // recovered.
  dir.write("b.log", transcript("2026-12-14T12:00:00+00:00", "printed # closed: by a program"));
  dir.write("c.log", transcript("2026-12-14T11:00:00+00:00", "no closing line"));
  dir.write("edge.log", transcript("2026-12-13T00:00:00+00:00"));
  dir.write("old.log", transcript("2026-12-12T00:00:00+00:00"));
  dir.write("notes.LOG", "x");
  dir.write("notes.txt", "x");
  // No header at all: the file is still listed, sorts last and counts as recovered.
  dir.write("bare.log", "");
  // 259200 seconds are three days. A file of exactly that age stays; one second more and the
  // listing deletes it.
  set_age(dir.path() / "edge.log", 259200);
  set_age(dir.path() / "old.log", 259201);
  // Far older than the limit, yet kept and not listed, because the ending is compared with its
  // case.
  set_age(dir.path() / "notes.LOG", 900000);

  auto entries = list_terminal_logs(dir.path());
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.filename);
  // Newest start time first, taken from the header and not from the file's age.
  EXPECT_EQ(names, (std::vector<std::string>{"b.log", "c.log", "a.log", "edge.log", "bare.log"}));
  EXPECT_FALSE(fs::exists(dir.path() / "old.log"));
  EXPECT_TRUE(fs::exists(dir.path() / "notes.LOG"));
  EXPECT_FALSE(entries[0].recovered);
  EXPECT_TRUE(entries[1].recovered);
  EXPECT_FALSE(entries[2].recovered);
  EXPECT_TRUE(entries[4].recovered);
  EXPECT_EQ(entries[1].session_id, "id");
  EXPECT_EQ(entries[1].cwd, "/home/u/proj");
  EXPECT_EQ(entries[1].provider, "");
  EXPECT_EQ(entries[1].size_bytes, fs::file_size(dir.path() / "c.log"));
  OrderedJson json = entries[1];
  // Fixes the order of the keys as well as their values.
  EXPECT_EQ(json.dump(), fmt::format("{{\"filename\":\"c.log\",\"session_id\":\"id\",\"started\":"
                                     "\"2026-12-14T11:00:00+00:00\",\"provider\":\"\",\"cwd\":\"/home/u/proj\","
                                     "\"size_bytes\":{},\"recovered\":true}}",
                                     entries[1].size_bytes));
  EXPECT_TRUE(list_terminal_logs(dir.path() / "missing").empty());
}

TEST(TerminalLogs, FiftyNewestOfSixty) {
  TempDir dir;
  for (int i = 0; i < 60; ++i) {
    // The number is also the minute, so t59 is the newest and the fifty newest end at t10.
    dir.write(fmt::format("t{:02}.log", i), transcript(fmt::format("2026-12-14T10:{:02}:00+00:00", i)));
  }
  auto entries = list_terminal_logs(dir.path());
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries.front().filename, "t59.log");
  EXPECT_EQ(entries.back().filename, "t10.log");
  // The ten files beyond the limit are left out of the list but stay on disk.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 60);
}

TEST(TerminalLogs, ReadingStripsEscapeSequences) {
  struct Case {
    std::string raw, plain;
  };
  // Sequences opened by ESC and "[" vanish up to their final letter, or to the end of the text if
  // cut short. Any other ESC goes alone, so the window title's text stays. The literals are split
  // after \x07 because the "a" of "after" would otherwise be read as another hex digit.
  const Case cases[] = {
      {"\x1b[31mred\x1b[0m text", "red text"},
      {"\x1b]0;title\x07" "after", "]0;title\x07" "after"},
      {"a\x1b\x1b[1mb", "ab"},
      {"cut \x1b[12;3", "cut "},
      {"end\x1b", "end"},
      {"keep\r\n\tcontrols", "keep\r\n\tcontrols"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_escape_sequences(c.raw), c.plain) << c.raw;

  TempDir dir;
  dir.write("s_1-x.log", transcript("t", "\x1b[32mgreen\x1b[0m"));
  EXPECT_EQ(read_terminal_log(dir.path(), "s_1-x.log").value(), transcript("t", "green"));
  dir.write("bad.log", "\xff\xfe");
  // Bytes that are not UTF-8 make the read fail instead of returning altered text.
  EXPECT_FALSE(read_terminal_log(dir.path(), "bad.log"));
}

TEST(TerminalLogs, NamesThatCannotLeaveTheFolder) {
  TempDir dir;
  // The file exists, so the refusal below comes from the slash in the name, not from a missing
  // file.
  dir.write("inside/x.log", "x");
  // The name is checked before the disk is consulted: ".log" passes the check and is merely not
  // found.
  const std::pair<std::string, std::string> cases[] = {
      {"../x.log", "Invalid filename"},  {"inside/x.log", "Invalid filename"}, {"a b.log", "Invalid filename"},
      {"notes.LOG", "Invalid filename"}, {"log", "Invalid filename"},          {".log", "Log not found"},
      {"gone.log", "Log not found"},
  };
  for (const auto& [name, error] : cases) {
    // Reading and deleting must apply the same check and give the same messages.
    EXPECT_EQ(read_terminal_log(dir.path(), name).error(), error) << name;
    EXPECT_EQ(delete_terminal_log(dir.path(), name).error(), error) << name;
  }
}

}  // namespace
}  // namespace quirel
