#include "framework/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quirel {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// The word-at-a-time ASCII skip must hand over to the byte-wise check at
// every offset: each case (all begin with a byte from 0x80 on) is tried
// after runs of 0 to 40 ASCII bytes, so that its bytes fall at each
// position of an 8- and a 32-byte word.
TEST(Utf8, SequencesAfterAsciiRunsOfEveryLength) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t valid;  // length of the valid prefix of `bytes`
    std::string lossy;
  };
  const Case cases[] = {
      {"two-byte", "\xC3\xA9", 2, "\xC3\xA9"},
      {"three-byte", "\xE4\xBD\xA0", 3, "\xE4\xBD\xA0"},
      {"four-byte", "\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
      {"stray continuation", "\x80z", 0, kReplacement + "z"},
      {"0xFF", "\xFFz", 0, kReplacement + "z"},
      {"overlong", "\xC0\xAFz", 0, kReplacement + kReplacement + "z"},
      {"surrogate", "\xED\xA0\x80z", 0, kReplacement + kReplacement + kReplacement + "z"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, kReplacement + kReplacement + kReplacement + kReplacement},
      {"truncated at the end", "\xE4\xBD", 0, kReplacement},
      {"truncated before ASCII", "\xF0\x9F\x98z", 0, kReplacement + "z"},
      {"valid then invalid", "\xC3\xA9\xFF", 2, "\xC3\xA9" + kReplacement},
      {"ASCII again after", "\xC3\xA9" + std::string(40, 'q') + "\xC3", 42,
       "\xC3\xA9" + std::string(40, 'q') + kReplacement},
  };
  for (const auto& c : cases) {
    for (size_t run = 0; run <= 40; ++run) {
      const std::string ascii(run, 'a');
      EXPECT_EQ(valid_utf8_prefix(ascii + c.bytes), run + c.valid) << c.name << " after " << run;
      EXPECT_EQ(utf8_lossy(ascii + c.bytes), ascii + c.lossy) << c.name << " after " << run;
      EXPECT_EQ(ascii_prefix_length(ascii + c.bytes), run) << c.name << " after " << run;
    }
  }
}

TEST(Utf8, LowerCasesAsciiLettersAtEveryPositionOfAWord) {
  // The neighbours of both letter ranges, and bytes with the high bit set
  // whose low seven bits are letters ("\xC1" is 'A' + 0x80).
  const std::string bytes = std::string("@AZ[`az{\xC1\xDA\xE1 ~") + "\xC3\x89";
  const std::string lowered = std::string("@az[`az{\xC1\xDA\xE1 ~") + "\xC3\x89";
  for (size_t shift = 0; shift < 8; ++shift) {
    std::string text = std::string(shift, 'Q') + bytes + bytes;
    lower_ascii_letters(text);
    EXPECT_EQ(text, std::string(shift, 'q') + lowered + lowered) << shift;
  }
  EXPECT_EQ(lower_case("MiXeD Case 42_X"), "mixed case 42_x");
  EXPECT_EQ(lower_case("ÉCOLE ΣΟΦΟΣ"), "école σοφος");
}

// "a文b" is a, three bytes of 文 (1 to 3), b at 4.
TEST(Utf8, CutsFallOnCharacterBoundaries) {
  const std::string mixed = "a\xE6\x96\x87" "b";
  struct Case {
    size_t position, floor, ceil;
  } boundaries[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 4}, {3, 1, 4}, {4, 4, 4}, {5, 5, 5}, {9, 5, 5}};
  for (const auto& c : boundaries) {
    EXPECT_EQ(floor_char_boundary(mixed, c.position), c.floor) << c.position;
    EXPECT_EQ(ceil_char_boundary(mixed, c.position), c.ceil) << c.position;
  }

  struct Truncation {
    std::string text;
    size_t max;
    std::string expected;
  } truncations[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"a\xE6\x96\x87", 3, "a"},
      {"a\xE6\x96\x87", 4, "a\xE6\x96\x87"},
      {"\xE6\x96\x87", 2, ""},
      {"", 0, ""},
  };
  for (const auto& c : truncations) EXPECT_EQ(truncate_str(c.text, c.max), c.expected) << c.text << " " << c.max;

  struct Characters {
    std::string text;
    size_t count;
    std::string first;
    size_t total;
  } characters[] = {
      {mixed, 0, "", 3},
      {mixed, 2, "a\xE6\x96\x87", 3},
      {mixed, 3, mixed, 3},
      {mixed, 10, mixed, 3},
      {"", 1, "", 0},
      {"\xF0\x9F\x98\x80!", 1, "\xF0\x9F\x98\x80", 2},
  };
  for (const auto& c : characters) {
    EXPECT_EQ(first_chars(c.text, c.count), c.first) << c.text << " " << c.count;
    EXPECT_EQ(count_chars(c.text), c.total) << c.text;
  }
}

// A carriage return goes only with the line feed after it.
TEST(Utf8, SplitsLinesAtLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo\r\n\nfour", {"one", "two", "", "four"}},
      {"one\r", {"one\r"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(Utf8, CountLineFeedsAcrossLanesAndBlocks) {
  // Every length around a lane of 16 and a block of 255 lanes, with the line
  // feeds where a lane's count would wrap if it were not added up in time.
  for (size_t length : {0, 1, 15, 16, 17, 255 * 16 - 1, 255 * 16, 255 * 16 + 1, 3 * 255 * 16 + 7}) {
    for (std::string_view pattern : {"\n", "a\n", "abc\xC3\xA9\n", "x"}) {
      std::string text;
      while (text.size() < length) text += pattern;
      text.resize(length);
      EXPECT_EQ(count_line_feeds(text), static_cast<size_t>(std::count(text.begin(), text.end(), '\n')))
          << length << " " << pattern;
    }
  }
}

}  // namespace
}  // namespace quirel
