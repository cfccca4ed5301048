/*
 * Checks that decode_text gives long GBK and UTF-16 inputs the same UTF-8 text, piece by piece, as
 * a short input would give. Each input repeats a small pattern, and the whole output is compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "workspace/decoding.h"

namespace quirel {
namespace {

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// U+FFFD in UTF-8, the mark for a byte that cannot be decoded.
const std::string kReplacement = "\xEF\xBF\xBD";

// Long texts cross the decoder's inner limits: batches of 4096 two-byte
// codes, converter runs of 4096 bytes, and an output that grows past its
// first estimate.
TEST(WorkspaceDecoding, LongGbkTextsDecodeAsShortOnes) {
  const std::string ni = "\xE4\xBD\xA0", euro = "\xE2\x82\xAC", ideographic_space = "\xE3\x80\x80";
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // One malformed byte makes the whole input be read as UTF-8 instead. None of its bytes form a
  // valid UTF-8 sequence, so each gives one replacement mark: 5000 codes of two bytes plus the
  // last byte make 10001.
  const Case cases[] = {
      {"two-byte codes past a batch, then the euro byte", repeat("\xC4\xE3", 5000) + "\x80", repeat(ni, 5000) + euro},
      {"four-byte codes past a run", repeat("\x90\x30\x81\x30", 5000), repeat("\xF0\x90\x80\x80", 5000)},
      {"remapped, four-byte and plain codes in turn", repeat("\xA3\xA0\x81\x30\x81\x30\xC4\xE3", 3000),
       repeat(ideographic_space + "\xC2\x80" + ni, 3000)},
      {"the euro byte alone, three times the bytes", repeat("\x80", 40000), repeat(euro, 40000)},
      {"a long ASCII run, then a code", repeat("a", 70000) + "\xC4\xE3", repeat("a", 70000) + ni},
      {"a malformed byte far in: lossy UTF-8 for all", repeat("\xC4\xE3", 5000) + "\xFF", repeat(kReplacement, 10001)},
      {"a lead byte at the very end", repeat("\xC4\xE3", 5000) + "\xC4", repeat(kReplacement, 10001)},
      {"long UTF-16", "\xFF\xFE" + repeat("\x60\x4F", 40000), repeat(ni, 40000)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes), c.text) << c.name;
}

}  // namespace
}  // namespace quirel
