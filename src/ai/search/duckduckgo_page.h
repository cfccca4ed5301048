// The results out of a DuckDuckGo HTML results page, cut out by marker
// texts (no HTML parser): links and titles from the "result__a" anchors,
// snippets from the "result__snippet" elements, paired by position.
#pragma once

#include <string_view>
#include <vector>

#include "ai/search/search_text.h"

namespace quirel::search {

// At most `max_results`; each pass stops scanning once it has that many.
// A page without markers gives no results.
std::vector<SearchResult> parse_duckduckgo_page(std::string_view page, size_t max_results);

}  // namespace quirel::search
