/*
 * Exercises web search from its text helpers up to the tool and the settings command. The lower
 * tests pass strings straight to the encoding, unescaping, page parsing and settings functions.
 * The engine tests script a reply on a local HTTP responder, build an engine from addresses that
 * lead to it, search, and then compare the results and the recorded request. The upper tests put
 * those same addresses into the application's managed state, where the tool and the command find
 * them. A reply has to be scripted before the search that uses it, and where one responder serves
 * several searches the last request is read right after its own search.
 */
#include <gtest/gtest.h>

#include "ai/search/duckduckgo_page.h"
#include "ai/search/search_engine.h"
#include "ai/tools/web_search_tool.h"
#include "peers/chat_service.h"
#include "peers/search_services.h"
#include "shell/command_table.h"
#include "shell/commands/ai_config_commands.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using search::SearchResult;

// Used both to build the scripted replies and as the expected results, so the engines are held to
// one outcome whatever format their service speaks. The bare ampersand in the first title has to
// survive HTML and JSON alike.
const std::vector<SearchResult> kTwo = {{"First & one", "https://one.example/a", "about one"},
                                        {"Second", "https://two.example/b", "about two"}};

TEST(SearchText, UrlencodingHtmlUnescapeAndFormat) {
  // A space turns into a plus, so a literal plus has to become %2B or the two could not be told
  // apart. Other characters are encoded byte by byte: é is the two UTF-8 bytes C3 A9 and gives
  // %C3%A9.
  const std::pair<std::string, std::string> encodings[] = {
      {"a b&c", "a+b%26c"}, {"~-._", "~-._"}, {"*", "%2A"}, {"+", "%2B"}, {"é", "%C3%A9"}, {"Az09", "Az09"},
  };
  for (const auto& [text, encoded] : encodings) EXPECT_EQ(search::urlencoding(text), encoded) << text;

  // "&amp;lt;" ends as "<" because the ampersand is decoded first, giving "&lt;", which is then
  // decoded in turn. Bold tags and outer blanks go, while the italic tags and "&nbsp;" stay as
  // they are.
  const std::pair<std::string, std::string> unescapes[] = {
      {"  <b>News</b> &amp; More  ", "News & More"},
      {"&amp;lt;", "<"},
      {"&#x27;q&#x27; &quot;d&quot; &gt;", "'q' \"d\" >"},
      {"<i>kept</i> &nbsp;", "<i>kept</i> &nbsp;"},
  };
  for (const auto& [text, clean] : unescapes) EXPECT_EQ(search::html_unescape(text), clean) << text;

  // An empty list gives a fixed sentence without the query, which the tool passes on as its
  // content.
  EXPECT_EQ(search::format_results("q", {}), "No search results found");
  // The query is quoted with its blanks. An empty snippet drops its whole line, so entry 1 is a
  // single line, and a blank line follows each entry, the last one included.
  EXPECT_EQ(search::format_results(" a b ", {{"T", "https://u", ""}, {"U", "https://v", "snip"}}),
            "Search results for \" a b \":\n\n1. T - https://u\n\n2. U - https://v\n   snip\n\n");
}

TEST(DuckDuckGoPage, PairsSnippetsByPositionSkipsEmptyAnchorsAndStopsAtTheMaximum) {
  // The first result has no snippet, so the second's lands on it.
  std::string page = peers::duckduckgo_page({{"No snippet", "https://a.example/?x=1&amp;y=2", ""},
                                             {"<b>Bold</b> &amp; plain", "https://b.example/", "snippet of b"},
                                             {"Third", "https://c.example/", "snippet of c"}});
  // The page holds two snippets for three anchors. Result 0 takes "snippet of b", result 1 takes
  // "snippet of c", and result 2 finds none left and stays empty.
  auto results = search::parse_duckduckgo_page(page, 8);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].title, "No snippet");
  EXPECT_EQ(results[0].url, "https://a.example/?x=1&amp;y=2");  // links are taken as written
  EXPECT_EQ(results[0].snippet, "snippet of b");
  EXPECT_EQ(results[1].title, "Bold & plain");
  EXPECT_EQ(results[1].snippet, "snippet of c");
  EXPECT_EQ(results[2].snippet, "");

  // Anchors with an empty title or link do not count towards the maximum.
  std::string skipped = peers::duckduckgo_page({{"<b></b>", "https://empty-title/", ""},
                                                {"Empty link", "", ""},
                                                {"Kept 1", "https://k1/", "s1"},
                                                {"Kept 2", "https://k2/", "s2"},
                                                {"Beyond", "https://k3/", "s3"}});
  // The position that picks a snippet counts kept results, not anchors. "Kept 2" is the fourth
  // anchor but the second result kept, and it gets the second snippet, s2. "Beyond" is cut off by
  // the maximum of 2.
  auto cut = search::parse_duckduckgo_page(skipped, 2);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].title, "Kept 1");
  EXPECT_EQ(cut[1].title, "Kept 2");
  EXPECT_EQ(cut[1].snippet, "s2");

  EXPECT_TRUE(search::parse_duckduckgo_page("<html>no results here</html>", 8).empty());
  // An anchor whose closing tag is missing gives no result, so a page cut short yields an empty
  // list and not half a title.
  EXPECT_TRUE(search::parse_duckduckgo_page("class=\"result__a\" href=\"https://x/\">never closed", 8).empty());
}

TEST(SearchServices, BaseAddressesFromTheSettings) {
  search::SearchServices defaults;
  EXPECT_EQ(defaults.duckduckgo, "https://html.duckduckgo.com");
  EXPECT_EQ(defaults.brave, "https://api.search.brave.com");
  EXPECT_EQ(defaults.tavily, "https://api.tavily.com");
  EXPECT_EQ(defaults.serpapi, "https://serpapi.com");

  // Each address falls back by itself: the number for brave and the empty text for serpapi leave
  // their defaults, while duckduckgo is taken over. Its trailing slash is removed because the
  // request paths bring their own, as in "/html/?q=".
  auto set = search::search_services_from_settings(
      Json{{"theme", "dark"},
           {"search_service_urls", {{"duckduckgo", "http://127.0.0.1:9/"}, {"brave", 7}, {"serpapi", ""}}}});
  EXPECT_EQ(set.duckduckgo, "http://127.0.0.1:9");
  EXPECT_EQ(set.brave, defaults.brave);
  EXPECT_EQ(set.serpapi, defaults.serpapi);
  // Settings that are not an object at all also give the defaults.
  EXPECT_EQ(search::search_services_from_settings(Json::array()).tavily, defaults.tavily);
}

// One row per service: the reply to play, and the request the engine must have sent to get it.
// Target and body are compared as whole strings, so the order of query parameters and of JSON keys
// counts.
struct EngineCase {
  std::string provider;
  std::string name;
  peers::ScriptedReply reply;
  std::string method;
  std::string target;
  HttpHeaders headers;  // expected; "" = must be absent
  std::string body;
};

TEST(SearchEngines, SendTheirExactRequestsAndReadTheirReplies) {
  // The ampersand and the space would break up a query string if left as they are. SerpAPI takes
  // the key in its address and must send k%26y+1, while Brave's header and Tavily's JSON body
  // carry it unencoded.
  const std::string key = "k&y 1";
  std::string page = peers::duckduckgo_page(kTwo);
  const EngineCase cases[] = {
      {"duckduckgo",
       "DuckDuckGo",
       peers::body_reply(200, page, "text/html"),
       "GET",
       "/html/?q=a+b%26c",
       {{"User-Agent", "Mozilla/5.0 (compatible; Quirel/1.0)"}},
       ""},
      {"brave",
       "Brave Search",
       peers::brave_reply(kTwo),
       "GET",
       "/res/v1/web/search?q=a+b%26c&count=8",
       {{"Accept", "application/json"}, {"X-Subscription-Token", key}, {"User-Agent", ""}},
       ""},
      {"tavily",
       "Tavily",
       peers::tavily_reply(kTwo),
       "POST",
       "/search",
       {{"Content-Type", "application/json"}, {"User-Agent", ""}},
       R"({"api_key":"k&y 1","max_results":8,"query":"a b&c"})"},
      {"serpapi",
       "SerpAPI",
       peers::serpapi_reply(kTwo),
       "GET",
       "/search.json?q=a+b%26c&api_key=k%26y+1&num=8",
       {{"User-Agent", ""}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    // A new responder for each case, so that the request count below covers this engine alone.
    peers::HttpResponder service;
    service.script(c.reply);
    auto engine = search::search_engine_for(c.provider, peers::services_at(service));
    EXPECT_EQ(engine->name(), c.name);
    // DuckDuckGo is the one engine here that works without a key, which makes it the fallback when
    // a key is missing.
    EXPECT_EQ(engine->needs_api_key(), c.provider != "duckduckgo");
    auto results = engine->search("a b&c", key, 8);
    ASSERT_TRUE(results.ok()) << results.error();
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].title, "First & one");
    EXPECT_EQ((*results)[0].url, "https://one.example/a");
    EXPECT_EQ((*results)[0].snippet, "about one");
    EXPECT_EQ((*results)[1].snippet, "about two");

    auto requests = service.requests();
    // One search is one request: an engine that retried or probed the service first would fail
    // here.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].target, c.target);
    for (const auto& [header, value] : c.headers) {
      // This asks whether the header is there at all, so one sent with an empty value would fail
      // too. The distinction matters for Brave, which sends an empty token when the key is empty.
      if (value.empty()) {
        EXPECT_FALSE(requests[0].header(header)) << header;
      } else {
        EXPECT_EQ(requests[0].header(header), value) << header;
      }
    }
    // For the three GET requests this checks that no body was sent.
    EXPECT_EQ(requests[0].body, c.body);
  }
}

TEST(SearchEngines, ProviderNamesAreExact) {
  search::SearchServices services;
  const std::pair<std::string, std::string> choices[] = {
      {"brave", "Brave Search"}, {"tavily", "Tavily"},    {"serpapi", "SerpAPI"},    {"duckduckgo", "DuckDuckGo"},
      {"", "DuckDuckGo"},        {"Brave", "DuckDuckGo"}, {" tavily", "DuckDuckGo"}, {"bing", "DuckDuckGo"},
  };
  // Names are matched by case and blanks as well: "Brave" and " tavily" are unknown names, and an
  // unknown name picks DuckDuckGo instead of failing.
  for (const auto& [provider, name] : choices) {
    EXPECT_EQ(search::search_engine_for(provider, services)->name(), name) << provider;
  }
}

TEST(SearchEngines, ReadsAGbkPageAndTakesMissingFieldsAsEmpty) {
  peers::HttpResponder service;
  // "中文" and "搜索" in GBK.
  std::string page = peers::duckduckgo_page({{"\xD6\xD0\xCE\xC4", "https://zh.example/", "\xCB\xD1\xCB\xF7"}});
  // The page arrives as GBK bytes and the results must come out as UTF-8, so decoding has to
  // happen before titles and snippets are handed on.
  service.script(peers::body_reply(200, page, "text/html; charset=GBK"));
  auto zh = search::search_engine_for("duckduckgo", peers::services_at(service))->search("q", "", 8);
  ASSERT_TRUE(zh.ok()) << zh.error();
  ASSERT_EQ(zh->size(), 1u);
  EXPECT_EQ((*zh)[0].title, "中文");
  EXPECT_EQ((*zh)[0].snippet, "搜索");

  // The first entry has no description; the second has a null title and a number as its link. Each
  // such field becomes empty text and the entry is kept, whereas the DuckDuckGo page parser drops
  // anchors without a title or link.
  service.script(peers::body_reply(
      200, R"({"web":{"results":[{"title":"T","url":"https://u"},{"title":null,"url":3,"description":"d"}]}})",
      "application/json"));
  auto brave = search::search_engine_for("brave", peers::services_at(service))->search("q", "k", 8);
  ASSERT_TRUE(brave.ok()) << brave.error();
  ASSERT_EQ(brave->size(), 2u);
  EXPECT_EQ((*brave)[0].snippet, "");
  EXPECT_EQ((*brave)[1].title, "");
  EXPECT_EQ((*brave)[1].url, "");
  // An entry without title and link keeps its number and its dash, hence the two blanks in "2.  -
  // ".
  EXPECT_EQ(search::format_results("q", *brave), "Search results for \"q\":\n\n1. T - https://u\n\n2.  - \n   d\n\n");
}

TEST(SearchEngines, FailuresNameTheServiceAndNeverTheKeyOrQuery) {
  // The key contains SECRET and the query encodes to "secret+query". The loop at the end looks for
  // both in the error texts, so these spellings have to stay in step with it.
  const std::string key = "sk-SECRET-123";
  const std::pair<std::string, std::string> engines[] = {
      {"brave", "Brave"}, {"tavily", "Tavily"}, {"serpapi", "SerpAPI"}};
  for (const auto& [provider, label] : engines) {
    SCOPED_TRACE(provider);
    peers::HttpResponder service;
    auto services = peers::services_at(service);
    // Set before the engine is built from these services, so that the search of the silent service
    // below gives up soon.
    services.timeout = 400ms;
    auto engine = search::search_engine_for(provider, services);

    // The body is valid JSON without a result list, so the engine reports missing results and
    // mentions neither the status nor the service's own message.
    service.script(peers::body_reply(401, R"({"error":"Invalid API key"})", "application/json"));
    auto error_object = engine->search("secret query", key, 8);
    ASSERT_FALSE(error_object.ok());
    EXPECT_EQ(error_object.error(), label + " returned no results");

    service.script(peers::body_reply(500, "<html>quota exceeded</html>", "text/html"));
    auto not_json = engine->search("secret query", key, 8);
    ASSERT_FALSE(not_json.ok());
    // Finding the prefix at position 0 is a starts-with test. It leaves the rest of the message,
    // which comes from the parser, open.
    EXPECT_EQ(not_json.error().rfind("Failed to parse " + label + " results: ", 0), 0u) << not_json.error();

    service.script(peers::tavily_reply({}));  // an empty list at the wrong place for two of them
    auto empty = engine->search("secret query", key, 8);
    // Tavily finds its list where it expects it, and an empty list is a success with no results.
    // The other two find no list at their own place, and that is an error.
    if (provider == "tavily") {
      ASSERT_TRUE(empty.ok()) << empty.error();
      EXPECT_TRUE(empty->empty());
    } else {
      EXPECT_EQ(empty.error(), label + " returned no results");
    }

    peers::ScriptedReply silent;
    silent.fault = peers::Fault::NoAnswer;
    service.script(silent);
    auto start = std::chrono::steady_clock::now();
    auto hang = engine->search("secret query", key, 8);
    // The bound is far above the 400 ms timeout, so a slow machine passes and a search that
    // ignores the timeout does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);  // the service never answers
    ASSERT_FALSE(hang.ok());
    EXPECT_EQ(hang.error().rfind(label + " search request failed: ", 0), 0u) << hang.error();

    // A copy, so the engine's own services keep their address. With nothing listening at the port,
    // the connection itself fails, which is another source of error text that could quote the
    // address.
    auto refused_services = services;
    refused_services.brave = refused_services.tavily = refused_services.serpapi =
        "http://127.0.0.1:" + std::to_string(peers::refused_port());
    auto refused = search::search_engine_for(provider, refused_services)->search("secret query", key, 8);
    ASSERT_FALSE(refused.ok());
    // Brave and SerpAPI carry the query in their address and SerpAPI the key as well, so a
    // transport error that quoted the address would be caught here.
    for (const auto& text : {error_object.error(), not_json.error(), hang.error(), refused.error()}) {
      EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
      EXPECT_EQ(text.find("secret+query"), std::string::npos) << text;
    }
  }
}

// DuckDuckGo words its errors by stage: one text when no reply comes at all, another when the
// reply breaks off while its body is being read. Neither names the service, unlike the errors of
// the keyed engines.
TEST(SearchEngines, DuckDuckGoFailures) {
  peers::HttpResponder service;
  auto services = peers::services_at(service);
  services.timeout = 400ms;
  peers::ScriptedReply silent;
  silent.fault = peers::Fault::NoAnswer;
  service.script(silent);
  auto hang = search::duckduckgo_engine(services)->search("q", "", 8);
  ASSERT_FALSE(hang.ok());
  EXPECT_EQ(hang.error().rfind("Search request failed: ", 0), 0u) << hang.error();

  // The reply begins and the connection is then reset. The part received must not be parsed as if
  // it were the whole page, which would look like a search without results.
  peers::ScriptedReply broken;
  broken.chunks = {"<html>class=\"result__a\""};
  broken.fault = peers::Fault::ResetAfterChunks;
  service.script(broken);
  auto cut = search::duckduckgo_engine(services)->search("q", "", 8);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().rfind("Failed to read search results: ", 0), 0u) << cut.error();
}

// The tool, with the services of the application pointing at the stand-in.
class WebSearchToolTest : public ::testing::Test {
 protected:
  WebSearchToolTest() : services_(std::make_shared<AppServices>()) {
    // Captured by value below, so each request for the state's addresses gets a copy that does not
    // depend on this local variable.
    auto at = peers::services_at(service_);
    services_->states.manage(
        std::make_shared<search::SearchServicesState>(search::SearchServicesState{[at] { return at; }}));
  }

  // Each call gets a new context with its own provider and key, while the services and the
  // responder are shared by the calls of one test. An outcome of another kind fails the
  // expectation, and std::get then throws, which ends the test.
  ToolResult run(Json arguments, std::string provider, std::string key) {
    ToolContext context{"", AppHandle(services_), AiConfig{}, nullptr};
    context.config.search_provider = std::move(provider);
    context.config.search_api_key = std::move(key);
    auto outcome = WebSearchTool().execute(std::move(arguments), context);
    EXPECT_TRUE(std::holds_alternative<ToolResult>(outcome));
    return std::get<ToolResult>(outcome);
  }

  // Declared before the services, so it is destroyed after them and outlives the state that holds
  // its address.
  peers::HttpResponder service_;
  std::shared_ptr<AppServices> services_;
};

TEST_F(WebSearchToolTest, AsksForKeywordsWithoutSearching) {
  // Blank text, a number, a missing query and null arguments all count as no keywords.
  for (const auto& arguments : {Json{{"query", "   "}}, Json{{"query", 42}}, Json::object(), Json(nullptr)}) {
    auto result = run(arguments, "duckduckgo", "");
    EXPECT_EQ(result.content, "Please provide search keywords");
    EXPECT_TRUE(result.is_error);
  }
  // Checked after the loop, so it covers all four calls: the refusal comes before any request is
  // sent.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(WebSearchToolTest, SearchesTheChosenServiceOrDuckDuckGoWithoutAKey) {
  // The blanks around the query matter only for deciding whether it is empty; it is sent and
  // quoted untrimmed.
  service_.script(peers::tavily_reply(kTwo));
  auto tavily = run(Json{{"query", " a b "}}, "tavily", "tvly-1");
  EXPECT_FALSE(tavily.is_error);
  EXPECT_EQ(tavily.content, search::format_results(" a b ", kTwo));
  EXPECT_EQ(service_.requests().back().body, R"({"api_key":"tvly-1","max_results":8,"query":" a b "})");

  // A keyed service without its key, and a name of no service, search DuckDuckGo.
  for (const auto& [provider, key] : {std::pair{"tavily", ""}, std::pair{"Brave", "k"}}) {
    service_.script(peers::body_reply(200, peers::duckduckgo_page(kTwo), "text/html"));
    auto result = run(Json{{"query", "q"}}, provider, key);
    EXPECT_EQ(result.content, search::format_results("q", kTwo));
    EXPECT_EQ(service_.requests().back().target, "/html/?q=q");
  }

  // A page without results is an ordinary answer with the fixed sentence as its text. The empty
  // provider name searches DuckDuckGo.
  service_.script(peers::body_reply(200, "<html></html>", "text/html"));
  EXPECT_EQ(run(Json{{"query", "nothing"}}, "", "").content, "No search results found");

  // With its key present SerpAPI itself is asked, and its error text becomes the content of a
  // result marked as an error.
  service_.script(peers::body_reply(200, "not json", "text/plain"));
  auto failed = run(Json{{"query", "q"}}, "serpapi", "serp-key");
  EXPECT_TRUE(failed.is_error);
  EXPECT_EQ(failed.content.rfind("Failed to parse SerpAPI results: ", 0), 0u) << failed.content;
}

// Calls ai_test_search through the dispatcher, as the settings dialog does.
Result<OrderedJson> dispatch_search_test(const search::SearchServices& at, const Json& args) {
  CommandTable table;
  register_ai_config_commands(table);
  auto services = std::make_shared<AppServices>();
  services->states.manage(
      std::make_shared<search::SearchServicesState>(search::SearchServicesState{[at] { return at; }}));
  AppHandle app(services);
  // Empty until the dispatcher calls back, so a command that never answers shows up as the failure
  // "no answer".
  std::optional<Result<OrderedJson>> answer;
  command_dispatcher(table, app, "ai_test_search", Args("ai_test_search", args),
                     [&](CommandResult result) { answer = std::move(result); });
  // The callback writes to a local variable by reference, so the tasks must have finished before
  // this function returns.
  app.tasks().wait_idle();
  return answer.value_or(fail("no answer"));
}

TEST(AiTestSearch, NamesTheEngineOrReportsWhyNot) {
  peers::HttpResponder service;
  auto at = peers::services_at(service);

  service.script(peers::body_reply(200, peers::duckduckgo_page(kTwo), "text/html"));
  auto ok = dispatch_search_test(at, Json{{"provider", "duckduckgo"}, {"apiKey", ""}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "Search OK (DuckDuckGo)");
  // The command brings its own query, "test"; its caller chooses just the provider and the key.
  EXPECT_EQ(service.requests().back().target, "/html/?q=test");

  // A keyed service is asked even with an empty key.
  service.script(peers::brave_reply(kTwo));
  EXPECT_EQ(*dispatch_search_test(at, Json{{"provider", "brave"}, {"apiKey", ""}}), "Search OK (Brave Search)");
  // The command asks for 3 results, where the tool asks for 8.
  EXPECT_EQ(service.requests().back().target, "/res/v1/web/search?q=test&count=3");
  // The token header is sent with an empty value, not left out.
  EXPECT_EQ(service.requests().back().header("X-Subscription-Token"), "");

  // An empty list is a success for the Tavily engine, but the command turns it into an error of
  // its own. When the engine itself fails, its text is passed on unchanged.
  const std::tuple<std::string, peers::ScriptedReply, std::string> failures[] = {
      {"tavily", peers::tavily_reply({}), "No results returned"},
      {"duckduckgo", peers::body_reply(200, "<html></html>", "text/html"), "No results returned"},
      {"tavily", peers::body_reply(401, R"({"detail":{"error":"Unauthorized"}})", "application/json"),
       "Tavily returned no results"},
  };
  for (const auto& [provider, reply, error] : failures) {
    service.script(reply);
    auto answer = dispatch_search_test(at, Json{{"provider", provider}, {"apiKey", "k"}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), error);
  }

  // A missing apiKey is not the same as an empty one: the argument check answers, and no reply
  // needs to be scripted.
  auto missing = dispatch_search_test(at, Json{{"provider", "brave"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command ai_test_search missing required key apiKey");
}

}  // namespace
}  // namespace quirel
