// The four web-search services behind one interface. Each search builds its
// own HTTP client, holds no state and answers the service's results in its
// order or an English error text. Error texts never carry the request's
// query string or the key: the SerpAPI key travels in the address.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/search/search_services.h"
#include "ai/search/search_text.h"
#include "framework/result.h"

namespace quirel::search {

// Every engine sends this on the DuckDuckGo page; the keyed services get none.
inline constexpr std::string_view kUserAgent = "Mozilla/5.0 (compatible; Quirel/1.0)";

class SearchEngine {
 public:
  virtual ~SearchEngine() = default;
  virtual std::string name() const = 0;
  virtual bool needs_api_key() const = 0;
  // The status is not examined: whatever body comes back is parsed.
  virtual Result<std::vector<SearchResult>> search(std::string_view query, std::string_view api_key,
                                                   size_t max_results) const = 0;
};

// "brave", "tavily" and "serpapi" (exactly, case-sensitive) choose their
// engine; every other name, the empty one included, chooses DuckDuckGo.
std::unique_ptr<SearchEngine> search_engine_for(std::string_view provider, const SearchServices& services);

// The key-less engine.
std::unique_ptr<SearchEngine> duckduckgo_engine(const SearchServices& services);

}  // namespace quirel::search
