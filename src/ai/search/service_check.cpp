/*
 * Runs one real search through the engine chosen for the provider and succeeds only if at least
 * one result comes back.
 */
#include "ai/search/service_check.h"

#include "ai/search/search_engine.h"

namespace quirel::search {

Result<std::string> ai_test_search(std::string_view provider, std::string_view api_key,
                                   const SearchServices& services) {
  auto engine = search_engine_for(provider, services);
  auto results = engine->search("test", api_key, 3);
  if (!results) return std::move(results).take_error();
  if (results->empty()) return fail("No results returned");
  // Names the engine actually used, which is DuckDuckGo for an unknown provider.
  return "Search OK (" + engine->name() + ")";
}

}  // namespace quirel::search
