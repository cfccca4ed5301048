/*
 * Keeps the tools in a vector in registration order and finds them by a linear search on the name
 * noted when they were registered. Changes take the mutex exclusively, while lookups and schema
 * listing share it. execute copies the shared pointer out under the lock and calls the tool after
 * letting go, so calls can overlap and a running tool can itself change the registry.
 */
#include "ai/tool_registry/registry.h"

#include <algorithm>

#include "ai/tools/diff_files_tool.h"
#include "ai/tools/fetch_url_tool.h"
#include "ai/tools/file_info_tool.h"
#include "ai/tools/knowledge_tool.h"
#include "ai/tools/memory_tools.h"
#include "ai/tools/python_tool.h"
#include "ai/tools/reading_tools.h"
#include "ai/tools/shell_tool.h"
#include "ai/tools/web_search_tool.h"
#include "ai/tools/writing_tools.h"

namespace quirel {

std::string ToolError::display() const {
  switch (kind) {
    case Kind::MissingArgument:
      return "Missing argument: " + text;
    case Kind::InvalidArgument:
      return "Invalid argument: " + text;
    case Kind::ExecutionFailed:
      break;
  }
  return "Execution failed: " + text;
}

// With an empty list Only admits nothing and Except admits everything; All ignores the list.
bool ToolFilter::admits(std::string_view name) const {
  bool listed = std::find(names.begin(), names.end(), name) != names.end();
  switch (mode) {
    case Mode::Only:
      return listed;
    case Mode::Except:
      return !listed;
    case Mode::All:
      break;
  }
  return true;
}

void ToolRegistry::register_tool(std::shared_ptr<const ToolPlugin> tool) {
  // Asked for before the lock, so that the tool's own code does not run under it, and before
  // `tool` is moved from.
  std::string name = tool->name();
  std::unique_lock lock(mutex_);
  for (auto& [registered, held] : tools_) {
    if (registered == name) {
      // If this drops the last reference to the old tool, its destructor runs here under the lock,
      // so it must not call the registry.
      held = std::move(tool);
      return;
    }
  }
  tools_.emplace_back(std::move(name), std::move(tool));
}

// An empty prefix matches every name and clears the registry; otherwise the tools that stay keep
// their order.
void ToolRegistry::remove_by_prefix(std::string_view prefix) {
  std::unique_lock lock(mutex_);
  std::erase_if(tools_, [&](const auto& entry) { return std::string_view(entry.first).starts_with(prefix); });
}

ToolOutcome ToolRegistry::execute(std::string_view name, Json arguments, const ToolContext& context) const {
  std::shared_ptr<const ToolPlugin> tool;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [registered, held] : tools_) {
      // The loop needs no early exit, since register_tool keeps the names unique.
      if (registered == name) tool = held;
    }
  }
  if (!tool) return ToolError{ToolError::Kind::ExecutionFailed, "Unknown tool: " + std::string(name)};
  return tool->execute(std::move(arguments), context);
}

std::vector<Json> ToolRegistry::get_schemas_filtered(const ToolFilter& filter) const {
  std::shared_lock lock(mutex_);
  std::vector<Json> schemas;
  for (const auto& [name, tool] : tools_) {
    // The filter goes by the registered name while the schema carries what name() says now. The
    // two must agree, because execute looks up the registered one.
    if (!filter.admits(name)) continue;
    schemas.push_back(Json{{"type", "function"},
                           {"function", Json{{"name", tool->name()},
                                             {"description", tool->description()},
                                             {"parameters", tool->input_schema()}}}});
  }
  return schemas;
}

// The order here is the order in which the schemas are listed. A second call on the same registry
// replaces each tool in its place.
void register_builtin_tools(ToolRegistry& registry) {
  registry.register_tool(std::make_shared<ListDirectoryTool>());
  registry.register_tool(std::make_shared<ReadFileTool>());
  registry.register_tool(std::make_shared<SearchFilesTool>());
  registry.register_tool(std::make_shared<GrepFilesTool>());
  registry.register_tool(std::make_shared<WebSearchTool>());
  registry.register_tool(std::make_shared<RunPythonTool>());
  registry.register_tool(std::make_shared<SearchKnowledgeTool>());
  registry.register_tool(std::make_shared<FetchUrlTool>());
  registry.register_tool(std::make_shared<WriteFileTool>());
  registry.register_tool(std::make_shared<OpenFileTool>());
  registry.register_tool(std::make_shared<EditFileTool>());
  registry.register_tool(std::make_shared<FileInfoTool>());
  registry.register_tool(std::make_shared<DiffFilesTool>());
  registry.register_tool(std::make_shared<RunShellTool>());
  registry.register_tool(std::make_shared<SaveMemoryTool>());
  registry.register_tool(std::make_shared<SearchMemoryTool>());
  registry.register_tool(std::make_shared<GetCoreMemoriesTool>());
}

}  // namespace quirel
