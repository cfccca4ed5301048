// Text helpers of the assistant: UTF-8 character counts and cuts, Unicode
// lower-casing and the safe file-name part made from outside text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quirel {

// The first `count` characters (all of the text when it has fewer).
std::string_view first_chars(std::string_view text, size_t count);

// A byte position moved back (floor) or forward (ceil) to the start of a
// character when it falls inside one.
size_t floor_char_boundary(std::string_view text, size_t position);
size_t ceil_char_boundary(std::string_view text, size_t position);

std::string trim(std::string_view text);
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
