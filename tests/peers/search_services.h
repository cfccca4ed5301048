// Replies of the four web-search services, for scripting an HttpResponder:
// a DuckDuckGo HTML results page and the JSON answers of Brave Search,
// Tavily and SerpAPI, built from result records.
#pragma once

#include <string>
#include <vector>

#include "ai/search/search_services.h"
#include "ai/search/search_text.h"
#include "peers/http_responder.h"

namespace quirel::peers {

// A results page as the service writes it: each result an anchor of class
// "result__a" and, when its snippet is not empty, a "result__snippet" link.
std::string duckduckgo_page(const std::vector<search::SearchResult>& results);

// {"web": {"results": [{title, url, description}]}}
ScriptedReply brave_reply(const std::vector<search::SearchResult>& results);
// {"results": [{title, url, content}]}
ScriptedReply tavily_reply(const std::vector<search::SearchResult>& results);
// {"organic_results": [{title, link, snippet}]}
ScriptedReply serpapi_reply(const std::vector<search::SearchResult>& results);

// All four services at the responder, with short time-outs.
search::SearchServices services_at(const HttpResponder& responder);

}  // namespace quirel::peers
