#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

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

// The word characters among lower-cased ASCII; no byte from 0x80 on is one.
constexpr std::array<bool, 256> kAsciiWord = [] {
  std::array<bool, 256> table = {};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['_'] = true;
  return table;
}();

// Whether lower-casing the text changes nothing but ASCII letters: it is
// valid UTF-8 and no other character has a lower-case form of its own.
// The one mapping that depends on context, the final sigma, is of a
// character that has one.
bool lowers_only_ascii(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    i += static_cast<int32_t>(ascii_prefix_length(text.substr(static_cast<size_t>(i))));
    if (i == length) break;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || u_tolower(c) != c) return false;
  }
  return true;
}

}  // namespace

void tokenize_into(std::string_view text, std::string& lowered, std::vector<std::string_view>& tokens) {
  tokens.clear();
  // Most workspace text needs no Unicode tables for this; the rest is
  // lower-cased whole, for the context.
  if (lowers_only_ascii(text)) {
    lowered.assign(text);
    lower_ascii_letters(lowered);
  } else {
    lowered = lower_case(text);
  }
  const std::string_view source = lowered;
  const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
  const auto length = static_cast<int32_t>(source.size());

  int32_t run_start = 0;
  auto end_run = [&](int32_t end) {
    if (end > run_start) tokens.emplace_back(source.data() + run_start, static_cast<size_t>(end - run_start));
  };
  for (int32_t i = 0; i < length;) {
    while (i < length && kAsciiWord[bytes[i]]) ++i;
    if (i == length) break;
    const int32_t here = i;
    if (bytes[i] < 0x80) {
      end_run(here);
      run_start = ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    bool cjk = is_cjk(c);
    if (!cjk && is_word_character(c)) continue;
    end_run(here);
    if (cjk) tokens.emplace_back(source.data() + here, static_cast<size_t>(i - here));
    run_start = i;
  }
  end_run(length);
}

std::vector<std::string> tokenize(std::string_view text) {
  std::string lowered;
  std::vector<std::string_view> tokens;
  tokenize_into(text, lowered, tokens);
  return {tokens.begin(), tokens.end()};
}

}  // namespace quirel::bm25
