// The AI settings dialog's check of a web-search service: one search for
// "test" with at most 3 results.
#pragma once

#include <string>
#include <string_view>

#include "ai/search/search_services.h"
#include "framework/result.h"

namespace quirel::search {

// "Search OK ({engine name})"; errors "No results returned" or the engine's
// own text. The key is sent unchanged, even when empty.
Result<std::string> ai_test_search(std::string_view provider, std::string_view api_key, const SearchServices& services);

}  // namespace quirel::search
