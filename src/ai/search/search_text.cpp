/*
 * Converts text at both ends of a search, encoding the query on its way out and cleaning and
 * numbering what comes back; the functions keep no state.
 */
#include "ai/search/search_text.h"

#include "framework/text.h"
#include "framework/utf8.h"

namespace quirel::search {

std::string urlencoding(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, because a negative char would make the shift below index outside the digit table.
  // The two UTF-8 bytes of "é", C3 and A9, come out as "%C3%A9".
  for (unsigned char byte : text) {
    bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (kept) {
      out += static_cast<char>(byte);
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string html_unescape(std::string_view text) {
  // Trimming comes last, so spaces laid bare by a removed tag go too: "<b> x</b>" becomes "x".
  return trim_white_space(replace_in_order(
      std::string(text),
      {{"<b>", ""}, {"</b>", ""}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#x27;", "'"}, {"&quot;", "\""}}));
}

std::string format_results(std::string_view query, const std::vector<SearchResult>& results) {
  if (results.empty()) return "No search results found";
  std::string out = "Search results for \"" + std::string(query) + "\":\n\n";
  for (size_t i = 0; i < results.size(); ++i) {
    const auto& result = results[i];
    out += std::to_string(i + 1) + ". " + result.title + " - " + result.url + "\n";
    if (!result.snippet.empty()) out += "   " + result.snippet + "\n";
    out += "\n";
  }
  return out;
}

}  // namespace quirel::search
