/*
 * Turns a query into an HTTP request, sends it and reduces the reply to search results, with
 * failures returned as text. The keyed services share one search method that asks the concrete
 * engine for its request, its error name and the places in the JSON reply where the list and its
 * fields sit. DuckDuckGo stands apart because its reply is a page that goes through the marker
 * parser. Every engine keeps its own copy of the addresses and time limits, so later settings
 * changes need a new engine.
 */
#include "ai/search/search_engine.h"

#include "framework/response_text.h"
#include "ai/search/duckduckgo_page.h"
#include "framework/text.h"
#include "framework/http_client.h"
#include "framework/json.h"

namespace quirel::search {
namespace {

// A client error text with the request's query string and the key (as
// written and as encoded) masked.
std::string scrubbed(std::string text, const HttpRequest& request, std::string_view key) {
  // The cut starts at the "?", so the whole query string is masked as one text. An address without
  // one, as Tavily's, skips this step, and the key passes below still run. They look for both
  // forms because encoding can change the key: "a/b" travels in an address as "a%2Fb".
  size_t query = request.url.find('?');
  if (query != std::string::npos) text = redact(std::move(text), std::string_view(request.url).substr(query));
  text = redact(std::move(text), key);
  return redact(std::move(text), urlencoding(key));
}

// Gives every engine's request both time limits; method, headers and body are left to the caller.
HttpRequest request_to(std::string url, const SearchServices& services) {
  HttpRequest request;
  request.url = std::move(url);
  request.connect_timeout = services.connect_timeout;
  request.timeout = services.timeout;
  return request;
}

class DuckDuckGoEngine final : public SearchEngine {
 public:
  explicit DuckDuckGoEngine(SearchServices services) : services_(std::move(services)) {}
  std::string name() const override { return "DuckDuckGo"; }
  bool needs_api_key() const override { return false; }

  // The key parameter has no name because this service takes none, which is also why the errors
  // are scrubbed with an empty key.
  Result<std::vector<SearchResult>> search(std::string_view query, std::string_view,
                                           size_t max_results) const override {
    HttpRequest request = request_to(services_.duckduckgo + "/html/?q=" + urlencoding(query), services_);
    request.headers = {{"User-Agent", std::string(kUserAgent)}};
    auto response = HttpClient().send(request);
    if (!response) return fail("Search request failed: " + scrubbed(response.error(), request, {}));
    // Tested before the body is used, so a failed read is reported instead of being parsed as a
    // page with few or no results.
    if (response->body_error) {
      return fail("Failed to read search results: " + scrubbed(*response->body_error, request, {}));
    }
    // The request carries no count, so the limit is applied while the page is parsed.
    return parse_duckduckgo_page(response_text(*response), max_results);
  }

 private:
  SearchServices services_;
};

// Where a keyed service's reply keeps its list and the members of each entry.
struct ReplyShape {
  const char* list_outer;  // null: the list is at the top level
  const char* list;
  const char* title;
  const char* url;
  const char* snippet;
};

// A missing or non-text member becomes an empty string, so one odd entry does not fail the whole
// search.
std::string text_member(const Json& entry, const char* name) {
  if (!entry.is_object()) return {};
  auto member = entry.find(name);
  return member != entry.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// The shared part of the three keyed engines: send, parse the JSON body,
// take the list.
class KeyedEngine : public SearchEngine {
 public:
  explicit KeyedEngine(SearchServices services) : services_(std::move(services)) {}
  bool needs_api_key() const override { return true; }

  // The order matters: transport error, then body error, then JSON, then the list, each step
  // relying on the one before. Only the request and the reply's shape differ between services.
  Result<std::vector<SearchResult>> search(std::string_view query, std::string_view api_key,
                                           size_t max_results) const override {
    HttpRequest request = build(query, api_key, max_results);
    auto response = HttpClient().send(request);
    if (!response) {
      return fail(short_name() + " search request failed: " + scrubbed(response.error(), request, api_key));
    }
    if (response->body_error) {
      return fail("Failed to parse " + short_name() + " results: " + scrubbed(*response->body_error, request, api_key));
    }
    auto reply = parse_json(response->body);
    if (!reply) return fail("Failed to parse " + short_name() + " results: " + redact(reply.error(), api_key));
    const ReplyShape shape = reply_shape();
    // Finds the object that holds the list. For Brave's {"web": {"results": [...]}} it becomes the
    // "web" member; with a null outer name it stays the top level. It is null when the outer
    // member is missing.
    const Json* holder = &*reply;
    if (shape.list_outer) {
      auto outer = reply->is_object() ? reply->find(shape.list_outer) : reply->end();
      holder = outer != reply->end() ? &*outer : nullptr;
    }
    // Points into the parsed reply, as the holder does, so the reply must stay alive until the
    // entries have been copied out.
    const Json* list = nullptr;
    if (holder && holder->is_object()) {
      auto found = holder->find(shape.list);
      if (found != holder->end() && found->is_array()) list = &*found;
    }
    // Also where a service's JSON error message ends up, since it has no such list. An empty array
    // is different: it passes as a success with no results.
    if (!list) return fail(short_name() + " returned no results");
    std::vector<SearchResult> results;
    // Takes the whole list in the service's order; the limit was only sent with the request.
    for (const auto& entry : *list) {
      results.push_back(
          {text_member(entry, shape.title), text_member(entry, shape.url), text_member(entry, shape.snippet)});
    }
    return results;
  }

 protected:
  // The name used in error texts, which may be shorter than the display name: "Brave" against
  // "Brave Search".
  virtual std::string short_name() const = 0;
  // Must put the key wherever the service expects it; the shared search only passes it on and
  // masks it in errors.
  virtual HttpRequest build(std::string_view query, std::string_view api_key, size_t max_results) const = 0;
  virtual ReplyShape reply_shape() const = 0;
  SearchServices services_;
};

class BraveEngine final : public KeyedEngine {
 public:
  using KeyedEngine::KeyedEngine;
  std::string name() const override { return "Brave Search"; }

 private:
  std::string short_name() const override { return "Brave"; }
  HttpRequest build(std::string_view query, std::string_view api_key, size_t max_results) const override {
    // For the query "c++ map" and a limit of 3 the address ends in "?q=c%2B%2B+map&count=3". The
    // key goes into a header, not the address.
    HttpRequest request = request_to(
        services_.brave + "/res/v1/web/search?q=" + urlencoding(query) + "&count=" + std::to_string(max_results),
        services_);
    request.headers = {{"Accept", "application/json"}, {"X-Subscription-Token", std::string(api_key)}};
    return request;
  }
  ReplyShape reply_shape() const override { return {"web", "results", "title", "url", "description"}; }
};

class TavilyEngine final : public KeyedEngine {
 public:
  using KeyedEngine::KeyedEngine;
  std::string name() const override { return "Tavily"; }

 private:
  std::string short_name() const override { return "Tavily"; }
  HttpRequest build(std::string_view query, std::string_view api_key, size_t max_results) const override {
    // Query, key and limit all travel in the JSON body, so nothing needs URL encoding.
    HttpRequest request = request_to(services_.tavily + "/search", services_);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = dump_compact(
        OrderedJson{{"api_key", std::string(api_key)}, {"max_results", max_results}, {"query", std::string(query)}});
    return request;
  }
  ReplyShape reply_shape() const override { return {nullptr, "results", "title", "url", "content"}; }
};

class SerpApiEngine final : public KeyedEngine {
 public:
  using KeyedEngine::KeyedEngine;
  std::string name() const override { return "SerpAPI"; }

 private:
  std::string short_name() const override { return "SerpAPI"; }
  HttpRequest build(std::string_view query, std::string_view api_key, size_t max_results) const override {
    // The key is encoded like the query, so a "&" or "=" in it cannot split the parameters.
    return request_to(services_.serpapi + "/search.json?q=" + urlencoding(query) + "&api_key=" + urlencoding(api_key) +
                          "&num=" + std::to_string(max_results),
                      services_);
  }
  // The result's address is under "link" here, not "url" as in the other two services.
  ReplyShape reply_shape() const override { return {nullptr, "organic_results", "title", "link", "snippet"}; }
};

}  // namespace

std::unique_ptr<SearchEngine> duckduckgo_engine(const SearchServices& services) {
  return std::make_unique<DuckDuckGoEngine>(services);
}

// Never returns null, so callers can use the engine without a check.
std::unique_ptr<SearchEngine> search_engine_for(std::string_view provider, const SearchServices& services) {
  if (provider == "brave") return std::make_unique<BraveEngine>(services);
  if (provider == "tavily") return std::make_unique<TavilyEngine>(services);
  if (provider == "serpapi") return std::make_unique<SerpApiEngine>(services);
  return duckduckgo_engine(services);
}

}  // namespace quirel::search
