#include "framework/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "framework/utf8.h"

namespace quirel {

namespace {
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
constexpr size_t kSafeNameLength = 32;
}  // namespace

std::string_view first_chars(std::string_view text, size_t count) {
  size_t position = 0;
  for (size_t seen = 0; position < text.size(); ++position) {
    if (is_continuation(text[position])) continue;
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, position);
}

size_t floor_char_boundary(std::string_view text, size_t position) {
  if (position >= text.size()) return text.size();
  while (position > 0 && is_continuation(text[position])) --position;
  return position;
}

size_t ceil_char_boundary(std::string_view text, size_t position) {
  while (position < text.size() && is_continuation(text[position])) ++position;
  return std::min(position, text.size());
}

std::string trim(std::string_view text) { return trim_white_space(text); }

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string safe_name(std::string_view text) {
  std::string name;
  size_t characters = 0;
  for (size_t i = 0; i < text.size() && characters < kSafeNameLength; ++i) {
    char byte = text[i];
    if (is_continuation(byte)) continue;
    bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                byte == '-';
    name += kept ? byte : '_';
    ++characters;
  }
  return name;
}

std::string replace_in_order(std::string text,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> steps) {
  for (const auto& [from, to] : steps) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

std::string redact(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  constexpr std::string_view kMask = "[redacted]";
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
  return text;
}

}  // namespace quirel
