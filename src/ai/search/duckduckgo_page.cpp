/*
 * Reads the page in two passes, links first and snippets second, each cutting out the text after a
 * marker and handing it to a callback that decides whether to go on. The passes share only the
 * page and the limit; the snippets are then moved into the results by index. Pieces are views into
 * the caller's page, and only the cleaned strings are copied out.
 */
#include "ai/search/duckduckgo_page.h"

#include <optional>
#include <string>

namespace quirel::search {
namespace {

constexpr std::string_view kLinkMarker = "class=\"result__a\"";
constexpr std::string_view kSnippetMarker = "class=\"result__snippet\"";

// Calls `take` with each piece of the page after a marker (up to the next
// marker) until it answers false.
template <class Take>
void for_each_piece(std::string_view page, std::string_view marker, Take take) {
  size_t at = page.find(marker);
  while (at != std::string_view::npos) {
    size_t begin = at + marker.size();
    // Ending the piece at the next marker keeps the searches inside it from running on into the
    // following result.
    size_t next = page.find(marker, begin);
    std::string_view piece = page.substr(begin, next == std::string_view::npos ? std::string_view::npos : next - begin);
    if (!take(piece)) return;
    at = next;
  }
}

// The text after the first ">" from `from` up to the first "</a>" after it.
std::optional<std::string_view> anchor_text(std::string_view piece, size_t from) {
  size_t open = piece.find('>', from);
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = piece.find("</a>", open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return piece.substr(open + 1, close - open - 1);
}

}  // namespace

std::vector<SearchResult> parse_duckduckgo_page(std::string_view page, size_t max_results) {
  std::vector<SearchResult> results;
  // The limit is tested only after a result is added, so without this line a limit of 0 could
  // still give one.
  if (max_results == 0) return results;
  for_each_piece(page, kLinkMarker, [&](std::string_view piece) {
    size_t href = piece.find("href=\"");
    if (href == std::string_view::npos) return true;
    size_t link_begin = href + 6;
    size_t link_end = piece.find('"', link_begin);
    if (link_end == std::string_view::npos) return true;
    auto raw_title = anchor_text(piece, link_begin);
    if (!raw_title) return true;
    std::string link(piece.substr(link_begin, link_end - link_begin));
    std::string title = html_unescape(*raw_title);
    if (!link.empty() && !title.empty()) results.push_back({std::move(title), std::move(link), {}});
    // Counts kept results, so a skipped anchor does not use up the limit; false ends the pass.
    return results.size() < max_results;
  });

  std::vector<std::string> snippets;
  for_each_piece(page, kSnippetMarker, [&](std::string_view piece) {
    if (auto raw = anchor_text(piece, 0)) {
      std::string snippet = html_unescape(*raw);
      if (!snippet.empty()) snippets.push_back(std::move(snippet));
    }
    return snippets.size() < max_results;
  });

  for (size_t i = 0; i < results.size() && i < snippets.size(); ++i) results[i].snippet = std::move(snippets[i]);
  return results;
}

}  // namespace quirel::search
