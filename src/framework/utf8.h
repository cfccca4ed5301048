// UTF-8 checks, character boundaries and cuts, lossy conversion,
// lower-casing and white space for file contents, names and path texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quirel {

// The length of the run of ASCII bytes at the start of `bytes`; a word at a
// time, for the fast paths of decoders.
size_t ascii_prefix_length(std::string_view bytes);

// The length of the valid UTF-8 prefix of `bytes` (all of it when valid).
size_t valid_utf8_prefix(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

// Each maximal invalid subsequence becomes one U+FFFD, as the WHATWG UTF-8
// decoder does.
std::string utf8_lossy(std::string_view bytes);

// Lower-cases the ASCII letters in place, a word at a time; every other
// byte stays.
void lower_ascii_letters(std::string& text);

// Whether a byte continues a UTF-8 sequence rather than starting a
// character.
inline bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A byte position moved back (floor) or forward (ceil) to the start of a
// character when it falls inside one; a position past the end is the size.
size_t floor_char_boundary(std::string_view text, size_t position);
size_t ceil_char_boundary(std::string_view text, size_t position);

// The longest beginning of the text that fits in `max_bytes` and ends on a
// character boundary; nothing marks the cut.
inline std::string_view truncate_str(std::string_view text, size_t max_bytes) {
  return text.substr(0, floor_char_boundary(text, max_bytes));
}

// The first `count` characters (all of the text when it has fewer), and
// the characters of a text in all; a character is a lead byte with the
// continuation bytes after it.
std::string_view first_chars(std::string_view text, size_t count);
size_t count_chars(std::string_view text);

// The number of line feeds in `bytes`, sixteen bytes at a time.
size_t count_line_feeds(std::string_view bytes);

// The lines of a text: each ends at a line feed, a carriage return before it
// removed; a final line feed starts no further line.
std::vector<std::string_view> split_lines(std::string_view text);

// Whether every character is a letter or digit in the Unicode sense
// (alphabetic or numeric) or one of the ASCII characters in `also`. Invalid
// UTF-8 is neither.
bool all_alphanumeric_or(std::string_view text, std::string_view also);

// Full Unicode lower-casing, independent of the locale (final sigma
// included). Invalid UTF-8 becomes U+FFFD first.
std::string lower_case(std::string_view text);

// The text without Unicode white space at either end.
std::string trim_white_space(std::string_view text);

}  // namespace quirel
