// Where the four web-search services are reached and how long a search may
// take. The base addresses (scheme and host) come from the key
// "search_service_urls" of settings.json, each defaulting to the service's
// public address, so a test or a mirror can stand in for a service.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "framework/json.h"

namespace quirel::search {

struct SearchServices {
  std::string duckduckgo = "https://html.duckduckgo.com";
  std::string brave = "https://api.search.brave.com";
  std::string tavily = "https://api.tavily.com";
  std::string serpapi = "https://serpapi.com";
  // A service that never answers must not hold a chat turn for ever.
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds timeout{30000};
};

// The settings' {"search_service_urls": {"duckduckgo": …, "brave": …,
// "tavily": …, "serpapi": …}}; a missing or non-text entry keeps its
// default, trailing "/" characters are dropped.
SearchServices search_services_from_settings(const Json& settings);

// The application's source of the current services, read at each search.
struct SearchServicesState {
  std::function<SearchServices()> current = [] { return SearchServices{}; };
};

}  // namespace quirel::search
