/*
 * Three tools put the application's memory store at the model's disposal: one writes a memory, two
 * read. Each checks its arguments first, then calls the store once and turns the answer into text.
 * An absent or unusable argument ends in a ToolError, while a failure of the store becomes a
 * ToolResult with its flag set to true. Finding nothing is an ordinary answer with the flag false.
 */
#include "ai/tools/memory_tools.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/memory/store.h"
#include "ai/tools/arguments.h"
#include "ai/tools/schema.h"
#include "framework/clock.h"
#include "framework/ids.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

ToolError missing(std::string_view argument) { return {ToolError::Kind::MissingArgument, std::string(argument)}; }

// The first `count` characters and "...", or the text whole when it is no
// longer.
std::string preview(const std::string& text, size_t count) {
  // A prefix as long as the text means nothing was cut, so the characters need not be counted
  // separately.
  std::string_view first = first_chars(text, count);
  return first.size() == text.size() ? text : std::string(first) + "...";
}

}  // namespace

std::string SaveMemoryTool::description() const {
  return "Save important information to long-term memory. Use this to remember key facts about the user, project, or "
         "learnings from conversations.";
}

Json SaveMemoryTool::input_schema() const {
  Json type = schema_property("string",
                              "Type of memory: Core (persistent facts), Episodic (conversation summaries), Procedural "
                              "(how-to knowledge), Semantic (general facts)");
  // The choices offered to the model; execute leaves the decision to memory_type_from_str, so a
  // new type has to be known in both places.
  type["enum"] = {"Core", "Episodic", "Procedural", "Semantic"};
  Json importance = schema_property("number", "Importance score from 0.0 to 1.0");
  importance["minimum"] = 0.0;
  importance["maximum"] = 1.0;
  Json tags = schema_property("array", "Optional tags for categorization");
  tags["items"] = Json{{"type", "string"}};
  return object_schema({{"content", schema_property("string", "The information to remember")},
                        {"memory_type", type},
                        {"importance", importance},
                        {"tags", tags}},
                       {"content", "memory_type", "importance"});
}

// Arguments are checked in a fixed order and the first bad one ends the call, before anything is
// stored.
ToolOutcome SaveMemoryTool::execute(Json arguments, const ToolContext& context) const {
  auto content = text_argument(arguments, "content");
  if (!content) return missing("content");
  auto type_text = text_argument(arguments, "memory_type");
  if (!type_text) return missing("memory_type");
  auto type = memory_type_from_str(*type_text);
  // The parser's own message is passed on, so the model can see why the type was rejected.
  if (!type) return ToolError{ToolError::Kind::InvalidArgument, type.error()};
  // A number in quotes counts as missing, because there is no conversion from text.
  if (!arguments.contains("importance") || !arguments["importance"].is_number()) return missing("importance");
  // A number outside the range is pulled to the nearest end and not refused: 1.7 is stored as 1.0,
  // -2 as 0.0.
  float importance = std::clamp(arguments["importance"].get<float>(), 0.0f, 1.0f);

  Memory memory;
  memory.id = random_uuid_v4();
  memory.content = std::move(*content);
  memory.memory_type = *type;
  memory.importance = importance;
  // Tags are optional and read leniently: a value that is not an array is ignored, and entries
  // that are not strings are left out while the others are kept.
  if (arguments.contains("tags") && arguments["tags"].is_array()) {
    for (const auto& tag : arguments["tags"]) {
      if (tag.is_string()) memory.metadata.tags.push_back(tag.get<std::string>());
    }
  }
  memory.metadata.source = "ai_assistant";
  // Without an open workspace the path stays unset, which keeps an empty path from being recorded
  // as if it were one.
  if (!context.workspace.empty()) memory.metadata.workspace_path = context.workspace;
  memory.created_at = unix_seconds(now());
  memory.accessed_at = unix_seconds(now());
  memory.access_count = 0;

  // The memory is given away here, so the reply below relies on the returned ID and on the local
  // type text and importance.
  auto saved = context.memory_store->save(std::move(memory));
  if (!saved) return ToolResult{"Failed to save memory: " + saved.error(), true};
  return ToolResult{
      fmt::format("Memory saved successfully (ID: {})\nType: {}\nImportance: {:.2f}", *saved, *type_text, importance),
      false};
}

std::string SearchMemoryTool::description() const {
  return "Search through saved memories to recall relevant information from past conversations and learnings.";
}

Json SearchMemoryTool::input_schema() const {
  Json limit = schema_property("number", "Maximum number of results to return (default: 5)");
  limit["minimum"] = 1;
  limit["maximum"] = 20;
  return object_schema(
      {{"query", schema_property("string", "Search query to find relevant memories")}, {"limit", limit}}, {"query"});
}

ToolOutcome SearchMemoryTool::execute(Json arguments, const ToolContext& context) const {
  auto query = text_argument(arguments, "query");
  if (!query) return missing("query");
  // No usable limit means 5, and a request for 50 is cut to 20. The cap is applied here because
  // the schema's maximum only informs the model.
  uint64_t limit = std::min<uint64_t>(count_argument(arguments, "limit").value_or(kDefaultMemorySearchLimit),
                                      kMaxMemorySearchLimit);
  auto found = context.memory_store->search(*query, static_cast<size_t>(limit));
  if (!found) return ToolResult{"Memory search failed: " + found.error(), true};
  if (found->empty()) return ToolResult{"No matching memories found.", false};
  std::vector<std::string> items;
  for (size_t i = 0; i < found->size(); ++i) {
    const Memory& memory = (*found)[i];
    // Long contents are shortened so that a full answer of 20 memories stays small.
    items.push_back(fmt::format("[{}] {} (importance: {:.2f})\n{}", i + 1, memory_type_text(memory.memory_type),
                                memory.importance, preview(memory.content, kMemoryPreviewChars)));
  }
  return ToolResult{fmt::format("Found {} matching memories:\n\n{}", items.size(), fmt::join(items, "\n\n")), false};
}

std::string GetCoreMemoriesTool::description() const {
  return "Retrieve all core memories - persistent facts about the user, project, and important context that should "
         "always be remembered.";
}

Json GetCoreMemoriesTool::input_schema() const { return object_schema({}, {}); }

// Takes no arguments and ignores whatever is passed. Unlike a search, it gives each content in
// full and sets no limit on their number.
ToolOutcome GetCoreMemoriesTool::execute(Json, const ToolContext& context) const {
  auto found = context.memory_store->get_core_memories();
  if (!found) return ToolResult{"Failed to retrieve core memories: " + found.error(), true};
  if (found->empty()) return ToolResult{"No core memories found.", false};
  std::vector<std::string> items;
  for (size_t i = 0; i < found->size(); ++i) {
    items.push_back(fmt::format("[{}] (importance: {:.2f})\n{}", i + 1, (*found)[i].importance, (*found)[i].content));
  }
  return ToolResult{fmt::format("Core memories ({} total):\n\n{}", items.size(), fmt::join(items, "\n\n")), false};
}

}  // namespace quirel
