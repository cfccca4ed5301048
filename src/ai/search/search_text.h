// The text functions of web search: the query-string encoding every engine
// uses, the clean-up of text cut out of a results page, and the numbered
// answer the assistant reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quirel::search {

// One web-search result, as the service gave it.
struct SearchResult {
  std::string title;
  std::string url;
  std::string snippet;  // may be empty
};

// Byte by byte: letters, digits and "-._~" kept, a space as "+", every other
// byte as "%XX" in upper-case hexadecimal.
std::string urlencoding(std::string_view text);

// Drops <b> and </b>, decodes &amp; &lt; &gt; &#x27; &quot; (in that order,
// so "&amp;lt;" ends as "<"), then trims white space.
std::string html_unescape(std::string_view text);

// "No search results found", or the header line, an empty line and one
// numbered entry per result, each followed by an empty line.
std::string format_results(std::string_view query, const std::vector<SearchResult>& results);

}  // namespace quirel::search
