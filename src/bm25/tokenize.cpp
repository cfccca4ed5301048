#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "bm25/bm25.h"
#include "framework/utf8.h"

namespace quirel::bm25 {

namespace {

bool is_cjk(UChar32 c) {
  return std::any_of(CJK_TOKEN_RANGES.begin(), CJK_TOKEN_RANGES.end(), [c](const auto& range) {
    return static_cast<char32_t>(c) >= range.first && static_cast<char32_t>(c) <= range.second;
  });
}

bool is_word_character(UChar32 c) {
  if (c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_ascii_word_character(UChar32 c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

void tokenize_into(std::string_view text, std::vector<std::string>& tokens) {
  tokens.clear();
  // The whole text at once: lower-casing depends on context (final sigma).
  const std::string lowered = lower_case(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(lowered.data());
  const auto length = static_cast<int32_t>(lowered.size());

  size_t run_start = 0;
  auto end_run = [&](size_t end) {
    if (end > run_start) tokens.emplace_back(lowered, run_start, end - run_start);
  };
  for (int32_t i = 0; i < length;) {
    const auto here = static_cast<size_t>(i);
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const auto next = static_cast<size_t>(i);
    // Most workspace text is ASCII, which needs no Unicode tables.
    bool cjk = c >= 0x80 && is_cjk(c);
    bool word = c < 0x80 ? is_ascii_word_character(c) : !cjk && is_word_character(c);
    if (word) continue;
    end_run(here);
    if (cjk) tokens.emplace_back(lowered, here, next - here);
    run_start = next;
  }
  end_run(lowered.size());
}

std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  tokenize_into(text, tokens);
  return tokens;
}

}  // namespace quirel::bm25
