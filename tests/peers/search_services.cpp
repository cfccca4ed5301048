/*
 * Turns a list of search results into the answer of one of four services. The three JSON replies
 * share one path, entries() for the list and json_reply() for the HTTP part, and differ in key
 * names and envelope. The DuckDuckGo page comes back as plain HTML text, which the caller must
 * still wrap in a reply.
 */
#include "peers/search_services.h"

#include "framework/json.h"
#include "peers/chat_service.h"

namespace quirel::peers {
namespace {

ScriptedReply json_reply(const Json& body) { return body_reply(200, dump_compact(body), "application/json"); }

Json entries(const std::vector<search::SearchResult>& results, const char* url_key, const char* snippet_key) {
  // Starting from an array makes an empty result list come out as [].
  Json list = Json::array();
  for (const auto& result : results) {
    list.push_back(Json{{"title", result.title}, {url_key, result.url}, {snippet_key, result.snippet}});
  }
  return list;
}

}  // namespace

std::string duckduckgo_page(const std::vector<search::SearchResult>& results) {
  std::string page =
      "<!DOCTYPE html><html><head><title>search at DuckDuckGo</title></head><body>\n<div class=\"results\">\n";
  for (const auto& result : results) {
    page += "<div class=\"result results_links web-result\"><div class=\"links_main result__body\">\n";
    page += "<h2 class=\"result__title\"><a rel=\"nofollow\" class=\"result__a\" href=\"" + result.url + "\">" +
            result.title + "</a></h2>\n";
    // The JSON replies differ here: they keep the snippet key and give it an empty string.
    if (!result.snippet.empty()) {
      page += "<a class=\"result__snippet\" href=\"" + result.url + "\">" + result.snippet + "</a>\n";
    }
    page += "</div></div>\n";
  }
  return page + "</div></body></html>\n";
}

ScriptedReply brave_reply(const std::vector<search::SearchResult>& results) {
  return json_reply(
      Json{{"type", "search"}, {"web", Json{{"type", "search"}, {"results", entries(results, "url", "description")}}}});
}

ScriptedReply tavily_reply(const std::vector<search::SearchResult>& results) {
  // The echoed query is always "q", whatever the client asked for.
  return json_reply(Json{{"query", "q"}, {"results", entries(results, "url", "content")}});
}

ScriptedReply serpapi_reply(const std::vector<search::SearchResult>& results) {
  return json_reply(
      Json{{"search_metadata", Json{{"status", "Success"}}}, {"organic_results", entries(results, "link", "snippet")}});
}

search::SearchServices services_at(const HttpResponder& responder) {
  search::SearchServices services;
  // All four get the same base URL, so the scripted reply decides which service seems to answer.
  services.duckduckgo = services.brave = services.tavily = services.serpapi = responder.url();
  services.connect_timeout = std::chrono::milliseconds(2000);
  services.timeout = std::chrono::milliseconds(3000);
  return services;
}

}  // namespace quirel::peers
