#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "dispatch_run.h"
#include "framework/files.h"
#include "workspace/decoding.h"
#include "workspace/read_file.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::TempDir;

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(WorkspaceDecoding, MarksUtf8AndUtf16) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"plain UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"UTF-8 mark skipped", from_hex("efbbbf41"), "A"},
      {"a second UTF-8 mark is sniffed and skipped too", from_hex("efbbbfefbbbf41"), "A"},
      {"UTF-16LE", from_hex("fffe604f7d59"), "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"UTF-16BE", from_hex("feff4f60597d"), "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"UTF-16LE surrogate pair", from_hex("fffe3dd800de"), "\xF0\x9F\x98\x80"},
      {"UTF-16 after a UTF-8 mark", from_hex("efbbbffffe4100"), "A"},
      {"UTF-16 of an odd length falls back to lossy UTF-8", from_hex("fffe41"), kReplacement + kReplacement + "A"},
      {"UTF-16 with a lone surrogate falls back", from_hex("fffe00d84100"),
       kReplacement + kReplacement + std::string(1, '\0') + kReplacement + "A" + std::string(1, '\0')},
      {"valid in neither keeps the UTF-8 mark as U+FEFF", from_hex("efbbbfff"), "\xEF\xBB\xBF" + kReplacement},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes), c.text) << c.name;
}

TEST(WorkspaceDecoding, TellsHowTheBytesWereRead) {
  struct Case {
    std::string bytes;
    TextEncoding encoding;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", TextEncoding::utf8},
      {from_hex("efbbbf41"), TextEncoding::utf8_bom},
      {from_hex("efbbbfefbbbf41"), TextEncoding::lossy},
      {from_hex("fffe4100"), TextEncoding::utf16le},
      {from_hex("feff0041"), TextEncoding::utf16be},
      {from_hex("c4e3bac3"), TextEncoding::gb18030},
      // Latin-1 "café!" and Shift-JIS text that GBK does not take
      {from_hex("636166e921"), TextEncoding::lossy},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text_as_read(c.bytes).encoding, c.encoding) << c.bytes;
}

// Expected texts from a WHATWG decoder (Node's TextDecoder("gb18030") with
// fatal errors) on the same bytes. ICU's own table is GB18030-2005, so the
// cases where the two differ are all here.
TEST(WorkspaceDecoding, GbkIsTheWhatwgGb18030Decoder) {
  struct Case {
    const char* hex;
    std::string text;
  };
  const Case cases[] = {
      {"c4e3bac3", "\xE4\xBD\xA0\xE5\xA5\xBD"},          // 你好
      {"616263c4e3", "abc\xE4\xBD\xA0"},
      {"80", "\xE2\x82\xAC"},                             // the single byte 0x80 is the euro sign
      {"c4e380", "\xE4\xBD\xA0\xE2\x82\xAC"},
      {"a2e3", "\xE2\x82\xAC"},
      {"a3a0", "\xE3\x80\x80"},                           // U+3000, not ICU's U+E5E5
      {"a6d9", "\xEF\xB8\x90"},                           // U+FE10 (GB18030-2022), not U+E78D
      {"a6f3", "\xEF\xB8\x99"},                           // U+FE19
      {"fe59", "\xE9\xBE\xB4"},                           // U+9FB4
      {"fea0", "\xE9\xBE\xBB"},                           // U+9FBB
      {"a140", "\xEE\x93\x86"},                           // U+E4C6 stays private use
      {"8180", "\xE4\xBA\x90"},                           // U+4E90
      {"81308130", "\xC2\x80"},                           // four bytes: U+0080
      {"8431a439", "\xEF\xBF\xBF"},                       // U+FFFF
      {"90308130", "\xF0\x90\x80\x80"},                   // U+10000
      {"e3329a35", "\xF4\x8F\xBF\xBF"},                   // U+10FFFF
      {"8135f437", "\xEE\x9F\x87"},                       // U+E7C7
      // Malformed for GBK too: the whole file as lossy UTF-8.
      {"ff", kReplacement},
      {"c4", kReplacement},                               // a lead byte at the end
      {"c4e381", kReplacement + kReplacement},            // truncated after a valid pair
      {"e3329a36", kReplacement + "2" + kReplacement + "6"},  // beyond U+10FFFF
      {"8130813a", kReplacement + "0" + kReplacement + ":"},
      {"a1ff", kReplacement + kReplacement},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(from_hex(c.hex)), c.text) << c.hex;
}

TEST(WorkspaceDecoding, LossyUtf8ReplacesEachMaximalInvalidSubpart) {
  // Invalid for UTF-8 and for GBK alike ("ff" and the lone "f0 9f" stop both).
  EXPECT_EQ(decode_text(from_hex("41ff42f09f43")), "A" + kReplacement + "B" + kReplacement + "C");
  EXPECT_EQ(decode_text(from_hex("eda080ff")), kReplacement + kReplacement + kReplacement + kReplacement);
}

class WorkspaceRead : public ::testing::Test {
 protected:
  // A file of `size` zero bytes that takes no room on disk.
  std::string sparse_file(const char* name, off_t size) {
    std::string path = dir / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
  }
  TempDir dir;
};

TEST_F(WorkspaceRead, TheSizeCapIsTenMebibytesInclusive) {
  auto at_cap = sparse_file("at-cap.txt", 10485760);
  auto over = sparse_file("over.txt", 10485761);
  EXPECT_EQ(do_read_file(at_cap).value().size(), 10485760u);
  EXPECT_EQ(read_file_binary(at_cap).value().size(), 10485760u);
  EXPECT_EQ(do_read_file(over).error(), "File too large (over 10MB)");
  EXPECT_EQ(read_file_binary(over).error(), "File too large (over 10MB)");
  EXPECT_EQ(read_file_lines(over, 1, std::nullopt).error(), "File too large for preview");
  EXPECT_EQ(get_file_size(over).value(), 10485761u);
}

// A kernel file reports a size of 0 and never ends: the cap counts the bytes
// as they arrive.
TEST(FileHead, StopsAtTheCapWhateverSizeTheFileReports) {
  auto head = read_file_head("/proc/self/pagemap", 65536 * 3 + 8);
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->size(), 65536u * 3 + 8);
  EXPECT_EQ(read_file_head("/dev/zero", 70001)->size(), 70001u);
}

// Through the command table: every read command refuses a kernel or device
// file at once, and the call after them is answered as quickly as ever.
TEST(FileHead, KernelAndDeviceFilesAreRefusedThroughTheDispatcher) {
  const std::string next = "{\"cmd\":\"no_such_command\"}\n";
  std::string input;
  for (const char* path : {"/proc/self/pagemap", "/dev/zero", "/dev/urandom"}) {
    for (const char* cmd : {"read_file", "read_file_binary"}) {
      input += "{\"cmd\":\"" + std::string(cmd) + "\",\"args\":{\"path\":\"" + path + "\"}}\n";
    }
    input += "{\"cmd\":\"read_file_lines\",\"args\":{\"path\":\"" + std::string(path) + "\",\"line\":1}}\n";
  }
  auto run = testing::run_dispatch(input + next);
  std::string refusals;
  for (int i = 0; i < 9; ++i) refusals += "{\"err\":\"Permission denied\"}\n";
  EXPECT_EQ(run.output, refusals + "{\"err\":\"Command no_such_command not found\"}\n");
  EXPECT_TRUE(testing::answered_about_as_quickly(run, next));
  EXPECT_LT(run.peak_rss_mib, testing::kDispatchMemoryBoundMib);
}

TEST_F(WorkspaceRead, RefusalsOfTheReadCommands) {
  dir.mkdir("folder");
  dir.write(".aws/credentials", "secret");
  const std::string missing = dir / "missing.md";
  const std::string folder = dir / "folder";
  const std::string guarded = dir / ".aws/credentials";
  for (const auto& path : {missing, folder}) {
    EXPECT_EQ(do_read_file(path).error(), "Not a valid file") << path;
    EXPECT_EQ(read_file_binary(path).error(), "Not a valid file") << path;
    EXPECT_EQ(read_file_lines(path, 1, 3).error(), "Not a valid file") << path;
  }
  EXPECT_EQ(do_read_file(guarded).error(), "Permission denied");
  EXPECT_EQ(read_file_binary(guarded).error(), "Permission denied");
  EXPECT_EQ(read_file_lines(guarded, 1, 3).error(), "Permission denied");
  EXPECT_EQ(get_file_size(guarded).error(), "Permission denied");
  EXPECT_EQ(do_read_file(dir / "no/such/file").error(), "Cannot access parent directory");
  EXPECT_EQ(get_file_size(missing).error().rfind("Cannot read file info: ", 0), 0u);
  struct stat folder_info {};
  ASSERT_EQ(::stat(folder.c_str(), &folder_info), 0);
  EXPECT_EQ(get_file_size(folder).value(), static_cast<uint64_t>(folder_info.st_size));  // the entry's own size
}

TEST_F(WorkspaceRead, ReadsDecodedTextAndRawBytes) {
  std::string gbk = dir.write("gbk.txt", from_hex("c4e3bac30a"));
  EXPECT_EQ(do_read_file(gbk).value(), "\xE4\xBD\xA0\xE5\xA5\xBD\n");
  EXPECT_EQ(read_file_binary(gbk).value(), (Bytes{0xc4, 0xe3, 0xba, 0xc3, 0x0a}));
  EXPECT_EQ(get_file_size(gbk).value(), 5u);
  EXPECT_EQ(do_read_file(dir.write("empty.md", "")).value(), "");
  std::filesystem::create_symlink(gbk, dir / "link.txt");
  EXPECT_EQ(do_read_file(dir / "link.txt").value(), "\xE4\xBD\xA0\xE5\xA5\xBD\n");
}

TEST_F(WorkspaceRead, LinesAroundALine) {
  std::string five = dir.write("five.txt", "one\ntwo\nthree\nfour\nfive\n");
  struct Case {
    uint32_t line;
    std::optional<uint32_t> context;
    std::string rows;
  };
  const Case cases[] = {
      {3, 1, "   2 | two\n   3 | three\n   4 | four\n"},
      {0, 0, "   1 | one\n"},                      // line 0 centres on the first line
      {9, 0, "   5 | five\n"},                     // past the end centres on the last
      {1, std::nullopt, "   1 | one\n   2 | two\n   3 | three\n   4 | four\n"},
      {3, 4294967295u, "   1 | one\n   2 | two\n   3 | three\n   4 | four\n   5 | five\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_file_lines(five, c.line, c.context).value(), c.rows) << c.line;

  EXPECT_EQ(read_file_lines(dir.write("crlf.txt", "a\r\nb\r\n"), 2, 0).value(), "   2 | b\n");
  EXPECT_EQ(read_file_lines(dir.write("empty.txt", ""), 1, 3).value(), "");
  std::string many;
  for (int i = 1; i <= 10000; ++i) many += "x\n";
  EXPECT_EQ(read_file_lines(dir.write("many.txt", many), 10000, 1).value(), "9999 | x\n10000 | x\n");
}

}  // namespace
}  // namespace quirel
