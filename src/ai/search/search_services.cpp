/*
 * Starts from the default addresses and overwrites only those for which the settings hold usable
 * text; the time limits are not read from the settings.
 */
#include "ai/search/search_services.h"

namespace quirel::search {

SearchServices search_services_from_settings(const Json& settings) {
  SearchServices services;
  if (!settings.is_object()) return services;
  auto urls = settings.find("search_service_urls");
  if (urls == settings.end() || !urls->is_object()) return services;
  for (auto [key, field] : {std::pair{"duckduckgo", &services.duckduckgo}, std::pair{"brave", &services.brave},
                            std::pair{"tavily", &services.tavily}, std::pair{"serpapi", &services.serpapi}}) {
    auto value = urls->find(key);
    if (value == urls->end() || !value->is_string()) continue;
    std::string base = value->get<std::string>();
    while (!base.empty() && base.back() == '/') base.pop_back();
    // A value of nothing but slashes is empty by now and leaves the default in place.
    if (!base.empty()) *field = std::move(base);
  }
  return services;
}

}  // namespace quirel::search
