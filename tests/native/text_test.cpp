/*
 * Checks two ways of trimming: trim cuts just the blanks its caller passes, while trim_white_space
 * and is_blank also recognise Unicode white space.
 */
#include "framework/text.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/utf8.h"

namespace quirel {
namespace {

// "\xC2\xA0" is U+00A0 (no-break space), "\xE3\x80\x80" U+3000
// (ideographic space): white space to Unicode, not to the ASCII trim.
TEST(Text, TrimCutsOnlyItsOwnBlanks) {
  // The blanks are a set, cut from both ends and not from the middle. With " \t" as the set, "
  // \tvalue\r\n" keeps its line ending.
  struct Case {
    std::string text, blanks, trimmed;
  } cases[] = {
      {" \t\n\v\f\rword \r\n", std::string(kAsciiWhiteSpace), "word"},
      {"  two words  ", std::string(kAsciiWhiteSpace), "two words"},
      {" \t\r\n", std::string(kAsciiWhiteSpace), ""},
      {"", std::string(kAsciiWhiteSpace), ""},
      {"\xC2\xA0word\xE3\x80\x80", std::string(kAsciiWhiteSpace), "\xC2\xA0word\xE3\x80\x80"},
      {"\vvalue\f", " \t\r\n", "\vvalue\f"},
      {" \tvalue\r\n", " \t", "value\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << c.text;
}

TEST(Text, UnicodeWhiteSpaceIsTrimmedAndBlank) {
  // The byte 0xff is not valid UTF-8 but counts as content, so it survives. Empty text is blank.
  struct Case {
    std::string text, trimmed;
    bool blank;
  } cases[] = {
      {"\xC2\xA0 word\xE3\x80\x80\n", "word", false},
      {"\xE3\x80\x80\t\xC2\xA0", "", true},
      {"", "", true},
      {" \xff ", "\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
  }
}

}  // namespace
}  // namespace quirel
