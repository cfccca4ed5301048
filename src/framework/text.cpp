/*
 * Builds trimmed, file-name-safe, replaced and masked strings from text without changing the
 * caller's copy.
 */
#include "framework/text.h"

#include "framework/utf8.h"

namespace quirel {

namespace {
constexpr size_t kSafeNameLength = 32;
}  // namespace

std::string_view trim(std::string_view text, std::string_view blanks) {
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string safe_name(std::string_view text) {
  std::string name;
  size_t characters = 0;
  for (size_t i = 0; i < text.size() && characters < kSafeNameLength; ++i) {
    char byte = text[i];
    // The limit counts characters, not bytes: a two-byte "é" adds one "_" for its lead byte, and
    // its second byte is skipped.
    if (is_utf8_continuation(byte)) continue;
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
    // The search resumes after the inserted text, so replacing "a" by "aa" ends, and a pair never
    // rewrites its own output.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

std::string redact(std::string text, std::string_view secret) {
  // An empty secret would match at every position, and the loop below would never end.
  if (secret.empty()) return text;
  constexpr std::string_view kMask = "[redacted]";
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
  return text;
}

}  // namespace quirel
