/*
 * Answers a query from the application's Bm25State: the hits come back as one text, numbered from
 * 1 and separated by blank lines, each with its path, line range and content.
 */
#include "ai/tools/knowledge_tool.h"

#include <fmt/format.h>

#include "ai/tools/arguments.h"
#include "ai/tools/schema.h"
#include "bm25/bm25.h"

namespace quirel {

std::string SearchKnowledgeTool::description() const {
  return "Search for relevant content across all files in the current project using full-text search. Use this when "
         "the user asks about project content, code, or documentation.";
}

Json SearchKnowledgeTool::input_schema() const {
  return object_schema({{"query", schema_property("string", "Search keywords")}}, {"query"});
}

ToolOutcome SearchKnowledgeTool::execute(Json arguments, const ToolContext& context) const {
  // A call without "query" searches for the empty text instead of ending in an argument error.
  auto hits = context.app.state<Bm25State>().search(text_argument_or(arguments, "query", ""), bm25::DEFAULT_TOP_K);
  // A missing index and an empty result are both told in words, with the same flag as a successful
  // search.
  if (!hits) return ToolResult{"Search index not initialized. Open a directory first.", false};
  if (hits->empty()) return ToolResult{"No relevant content found.", false};
  std::string text;
  for (size_t i = 0; i < hits->size(); ++i) {
    const auto& hit = (*hits)[i];
    if (i > 0) text += "\n\n";
    text += fmt::format("[{}] {}:{}-{}\n{}", i + 1, hit.path, hit.start_line, hit.end_line, hit.content);
  }
  return ToolResult{std::move(text), false};
}

}  // namespace quirel
