/*
 * Scans, cuts and converts text held as UTF-8 bytes. Validation is the core: ASCII runs are
 * skipped by testing high bits a word at a time, and other bytes go to one decoder step whose sign
 * tells a good sequence from a bad one. Lossy conversion drives the same step, so both agree on
 * where an error starts and how long it is. The boundary and counting functions look at
 * continuation bits alone and do not validate, while trimming, classification and non-ASCII
 * lower-casing rely on ICU. No state is shared between calls.
 */
#include "framework/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quirel {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Copying the bytes allows a load from any address; reading through a cast pointer would break
// alignment and aliasing rules.
uint64_t word_at(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The end of the run of ASCII bytes that starts at `at`, eight bytes at a
// time (32 while the run lasts) before the last few one by one.
size_t ascii_run_end(const uint8_t* bytes, size_t at, size_t size) {
  // Since `at` never exceeds `size`, the subtraction cannot wrap around, whereas `at + 32` could
  // overflow.
  while (size - at >= 32 &&
         ((word_at(bytes + at) | word_at(bytes + at + 8) | word_at(bytes + at + 16) | word_at(bytes + at + 24)) &
          kHighBits) == 0) {
    at += 32;
  }
  while (size - at >= 8 && (word_at(bytes + at) & kHighBits) == 0) at += 8;
  while (at < size && bytes[at] < 0x80) ++at;
  return at;
}

// The length of the well-formed sequence at `at`, or, as a negative number,
// the length of the maximal invalid subpart that one U+FFFD replaces.
int sequence_at(const uint8_t* bytes, size_t at, size_t size) {
  uint8_t lead = bytes[at];
  if (lead < 0x80) return 1;
  int length;
  // Four leads narrow this range: E0 and F0 would otherwise admit overlong forms, ED the
  // surrogates, and F4 values above U+10FFFF.
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 or F5 and above can start no sequence, so it is invalid
    // alone.
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    // The count excludes the offending byte, which may start a character itself: E2 82 41 gives
    // -2, and the "A" is read afterwards.
    if (at + k >= size) return -k;
    uint8_t next = bytes[at + k];
    if (next < low || next > high) return -k;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

}  // namespace

size_t ascii_prefix_length(std::string_view bytes) {
  return ascii_run_end(reinterpret_cast<const uint8_t*>(bytes.data()), 0, bytes.size());
}

size_t valid_utf8_prefix(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  size_t at = 0;
  while (at < size) {
    if (bytes[at] < 0x80) {
      at = ascii_run_end(bytes, at + 1, size);
      continue;
    }
    int length = sequence_at(bytes, at, size);
    if (length < 0) return at;
    at += static_cast<size_t>(length);
  }
  return at;
}

// Alternates valid stretches with single replacements. After a valid prefix that stops short, the
// next sequence is invalid and at least one byte long, so the negated length is positive and the
// loop always advances.
std::string utf8_lossy(std::string_view bytes) {
  size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  while (true) {
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) return out;
    out.append("\xEF\xBF\xBD");
    int invalid = -sequence_at(reinterpret_cast<const uint8_t*>(bytes.data()), 0, bytes.size());
    bytes.remove_prefix(static_cast<size_t>(invalid));
    valid = valid_utf8_prefix(bytes);
  }
}

void lower_ascii_letters(std::string& text) {
  constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL, kOnes = 0x0101010101010101ULL;
  auto* bytes = reinterpret_cast<uint8_t*>(text.data());
  const size_t size = text.size();
  size_t at = 0;
  for (; size - at >= 8; at += 8) {
    uint64_t word = word_at(bytes + at);
    // Per byte, the high bit of "above 'Z'" and of "from 'A' on" on its low
    // seven bits; a letter has the second and not the first, and no high bit.
    const uint64_t low = word & kLowBits;
    // No sum carries into the next byte: the largest is 127 + 63 = 190. Here 'Z' gives 90 + 37 =
    // 127, high bit clear, and '[' gives 128; in the next line 'A' gives 65 + 63 = 128.
    const uint64_t above_z = low + kOnes * (0x7F - 'Z');
    const uint64_t from_a = low + kOnes * (0x80 - 'A');
    const uint64_t upper = from_a & ~above_z & ~word & kHighBits;
    // Shifting 0x80 right by two gives 0x20, the bit that separates the cases: 0x41 becomes 0x61.
    word |= upper >> 2;
    std::memcpy(bytes + at, &word, sizeof word);
  }
  for (; at < size; ++at) {
    if (bytes[at] >= 'A' && bytes[at] <= 'Z') bytes[at] += 'a' - 'A';
  }
}

std::string lower_case(std::string_view text) {
  std::string out;
  // Unicode lower-casing can change the byte length, so just pure ASCII takes the in-place path.
  if (ascii_prefix_length(text) == text.size()) {
    out = text;
    lower_ascii_letters(out);
    return out;
  }
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

size_t floor_char_boundary(std::string_view text, size_t position) {
  // This also keeps the loop from reading at the end of the text, where there is no byte.
  if (position >= text.size()) return text.size();
  while (position > 0 && is_utf8_continuation(text[position])) --position;
  return position;
}

size_t ceil_char_boundary(std::string_view text, size_t position) {
  while (position < text.size() && is_utf8_continuation(text[position])) ++position;
  return std::min(position, text.size());
}

std::string_view first_chars(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (is_utf8_continuation(text[at])) continue;
    // The cut falls before the lead byte of the character after the last one wanted: "aéb" with a
    // count of 2 stops at byte 3. A count of 0 gives an empty view.
    if (seen++ == count) return text.substr(0, at);
  }
  return text;
}

size_t count_chars(std::string_view text) {
  size_t count = 0;
  for (char byte : text) count += is_utf8_continuation(byte) ? 0 : 1;
  return count;
}

size_t count_line_feeds(std::string_view bytes) {
  using Lanes = unsigned char __attribute__((vector_size(16)));
  const char* at = bytes.data();
  size_t left = bytes.size();
  size_t count = 0;
  while (left >= sizeof(Lanes)) {
    // A lane counts up to 255 before the lanes are added up.
    const size_t blocks = std::min<size_t>(left / sizeof(Lanes), 255);
    Lanes counts = {};
    for (size_t block = 0; block < blocks; ++block, at += sizeof(Lanes)) {
      Lanes lanes;
      std::memcpy(&lanes, at, sizeof lanes);
      // A matching lane compares to all ones, which is -1, so subtracting adds one. After 255
      // blocks, 4080 bytes, a lane could be full and must be emptied.
      counts -= reinterpret_cast<Lanes>(lanes == '\n');
    }
    left -= blocks * sizeof(Lanes);
    for (size_t lane = 0; lane < sizeof(Lanes); ++lane) count += counts[lane];
  }
  for (; left > 0; ++at, --left) count += *at == '\n' ? 1 : 0;
  return count;
}

// The views point into `text`, so its storage must outlive them. An unterminated last line keeps
// its carriage return: "a\r\nb\r" gives "a" and "b\r".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  // The macro moves its index even over a character that must stay, so a copy is advanced and
  // taken over just for white space. Invalid bytes stop the trimming.
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  // Stopping at `begin` makes text of nothing but white space end up empty.
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(begin, end - begin));
}

bool all_alphanumeric_or(std::string_view text, std::string_view also) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  // U8_NEXT advances `at`. Empty text passes, as no character fails.
  for (int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
    if (c < 0x80 && also.find(static_cast<char>(c)) != std::string_view::npos) continue;
    int8_t type = u_charType(c);
    bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (!numeric && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
  }
  return true;
}

}  // namespace quirel
