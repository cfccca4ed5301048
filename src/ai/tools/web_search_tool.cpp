/*
 * Takes the query out of the model's arguments, picks an engine from the settings and the
 * application's services, and turns its results or its error into text for the model. Nothing is
 * kept between calls.
 */
#include "ai/tools/web_search_tool.h"

#include "ai/search/search_engine.h"
#include "framework/text.h"

namespace quirel {

namespace {

constexpr size_t kMaxResults = 8;

search::SearchServices current_services(const AppHandle& app) {
  if (!app.states().has<search::SearchServicesState>()) return {};
  return app.state<search::SearchServicesState>().current();
}

}  // namespace

std::string WebSearchTool::name() const { return "web_search"; }

std::string WebSearchTool::description() const { return "Search the internet for information"; }

Json WebSearchTool::input_schema() const {
  return Json{{"type", "object"},
              {"properties", {{"query", {{"type", "string"}, {"description", "Search keyword"}}}}},
              {"required", Json::array({"query"})}};
}

ToolOutcome WebSearchTool::execute(Json arguments, const ToolContext& context) const {
  auto query_value = arguments.is_object() ? arguments.find("query") : arguments.end();
  // A missing query, one that is not a string and arguments that are not an object all become the
  // empty text, which the blank check below refuses.
  std::string query = query_value != arguments.end() && query_value->is_string() ? query_value->get<std::string>() : "";
  if (is_blank(query)) return ToolResult{"Please provide search keywords", true};

  auto services = current_services(context.app);
  const auto& key = context.config.search_api_key;
  auto engine = search::search_engine_for(context.config.search_provider, services);
  // The key is tested before the search, so a replaced engine receives the empty key.
  if (engine->needs_api_key() && key.empty()) engine = search::duckduckgo_engine(services);
  auto results = engine->search(query, key, kMaxResults);
  if (!results) return ToolResult{results.error(), true};
  return ToolResult{search::format_results(query, *results), false};
}

}  // namespace quirel
