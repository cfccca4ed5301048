// UTF-8 checks, lossy conversion and lower-casing for file contents, names
// and path texts.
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

// Where the first `count` characters (Unicode scalar values) of valid UTF-8
// text end, the text's size when it has no more; and its characters in all.
struct CharacterCut {
  size_t end = 0;
  size_t total = 0;
};
CharacterCut cut_characters(std::string_view text, size_t count);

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
