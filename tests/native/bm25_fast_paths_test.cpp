#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bm25/bm25.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

// Texts whose only case changes are ASCII letters skip the Unicode
// lower-casing; any other upper-case or invalid byte takes the whole text
// through it, context and all.
TEST(Bm25Tokenize, LowerCasingBeyondAsciiTakesTheWholeText) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"UPPER 你好 Lower", {"upper", "你", "好", "lower"}},
      {"Alpha ÀB", {"alpha", "àb"}},
      {"ВЕРХ низ", {"верх", "низ"}},
      {"ǅemal", {"ǆemal"}},                      // a title-case letter
      {"x ΟΔΟΣ. y", {"x", "οδος", "y"}},         // final sigma before a full stop
      {"ΣΑ'Σ", {"σα", "ς"}},                     // the apostrophe is ignored by casing, not by tokens
      {"MIXED ΣΟΦΟΣ_2 CASE", {"mixed", "σοφος_2", "case"}},
      {"İstanbul", {"i", "stanbul"}},            // "i" and a combining dot, which is no word character
      {"ab\xFF" "cd", {"ab", "cd"}},             // invalid UTF-8 becomes U+FFFD first
  };
  for (const auto& c : cases) EXPECT_EQ(bm25::tokenize(c.text), c.tokens) << c.text;
}

// Enough distinct terms, short and long, for the term table to grow a few
// times: each is still found, in its own chunk.
TEST(Bm25Index, EveryTermOfALargeVocabularyIsFound) {
  testing::TempDir dir;
  auto term = [](size_t i) { return "t" + std::to_string(i) + std::string(i % 17, 'k'); };
  constexpr size_t kTerms = 3000;
  std::string text;
  for (size_t i = 0; i < kTerms; ++i) text += term(i) + "\n";
  dir.write("vocabulary.md", text);
  auto index = Bm25Index::build(dir.path(), {dir.path() / "vocabulary.md"});
  ASSERT_EQ(index.documents().size(), kTerms / bm25::CHUNK_LINES);
  for (size_t i = 0; i < kTerms; i += 7) {
    auto found = index.search(term(i), 5);
    ASSERT_EQ(found.size(), 1u) << term(i);
    EXPECT_EQ(found[0].start_line, i / bm25::CHUNK_LINES * bm25::CHUNK_LINES + 1) << term(i);
  }
  EXPECT_TRUE(index.search("t3000", 5).empty());
  EXPECT_TRUE(index.search(term(5) + "k", 5).empty());
}

}  // namespace
}  // namespace quirel
