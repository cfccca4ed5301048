// Text helpers: trimming, blank checks, the safe file-name part made from
// outside text, ordered replacement and the masking of secrets. Character
// boundaries and Unicode white space live in framework/utf8.h.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quirel {

// C's isspace set: blank, tab, line feed, vertical tab, form feed, carriage
// return.
inline constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";

// The text without the characters of `blanks` at either end. For Unicode
// white space, trim_white_space (framework/utf8.h).
std::string_view trim(std::string_view text, std::string_view blanks = kAsciiWhiteSpace);

// Whether the text is empty or Unicode white space only; invalid UTF-8 is
// not blank.
bool is_blank(std::string_view text);

// Keeps ASCII letters, digits and "-", turns every other character into
// "_", and keeps the first 32 characters: a file-name part that cannot
// leave its folder.
std::string safe_name(std::string_view text);

// Every occurrence of each pair's first text replaced by its second, pair
// after pair, each working on the result of the one before.
std::string replace_in_order(std::string text,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> steps);

// `text` with every occurrence of `secret` (when not empty) masked, for
// texts that leave the engine: standard error, the debug log, error texts.
std::string redact(std::string text, std::string_view secret);

}  // namespace quirel
