#include <gtest/gtest.h>

#include <algorithm>

#include "tools_test_support.h"

namespace quirel {
namespace {

// The order in which start-up names the seventeen built-in tools; the tools
// of other modules may still be missing from a build.
const std::vector<std::string> kToolOrder = {
    "list_directory", "read_file",  "search_files", "grep_files", "web_search", "run_python",
    "search_knowledge", "fetch_url", "write_file",  "open_file",  "edit_file",  "file_info",
    "diff_files",     "run_shell",  "save_memory",  "search_memory", "get_core_memories"};
const std::vector<std::string> kWorkspaceTools = {
    "list_directory", "read_file", "search_files", "grep_files", "search_knowledge", "write_file",  "open_file",
    "edit_file",      "file_info", "diff_files",   "save_memory", "search_memory",   "get_core_memories"};

std::vector<std::string> names_of(const std::vector<Json>& schemas) {
  std::vector<std::string> names;
  for (const auto& schema : schemas) names.push_back(schema["function"]["name"]);
  return names;
}

class BuiltinTools : public testing::ToolsTest {};

TEST_F(BuiltinTools, RegisteredInTheirOrderWithObjectSchemas) {
  auto schemas = chat.tools().get_schemas_filtered(ToolFilter::all());
  auto names = names_of(schemas);
  for (const auto& name : kWorkspaceTools) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  std::vector<std::string> in_order;
  for (const auto& name : kToolOrder) {
    if (std::find(names.begin(), names.end(), name) != names.end()) in_order.push_back(name);
  }
  EXPECT_EQ(names, in_order);
  for (const auto& schema : schemas) {
    const Json& parameters = schema["function"]["parameters"];
    EXPECT_EQ(parameters["type"], "object") << schema;
    EXPECT_TRUE(parameters["properties"].is_object()) << schema;
    EXPECT_FALSE(schema["function"]["description"].get<std::string>().empty());
  }
}

// The file-processing skill's filter names tools that exist, and admits
// each of them.
TEST_F(BuiltinTools, TheFileProcessingFilterAdmitsTheRealTools) {
  auto filter = chat.skills().get("file_processing")->tool_filter();
  auto admitted = names_of(chat.tools().get_schemas_filtered(filter));
  auto all = names_of(chat.tools().get_schemas_filtered(ToolFilter::all()));
  for (const auto& name : filter.names) {
    EXPECT_NE(std::find(kToolOrder.begin(), kToolOrder.end(), name), kToolOrder.end()) << name;
    bool registered = std::find(all.begin(), all.end(), name) != all.end();
    EXPECT_EQ(std::find(admitted.begin(), admitted.end(), name) != admitted.end(), registered) << name;
  }
  // Once all seventeen are in, the filter yields nine.
  if (all.size() == kToolOrder.size()) {
    EXPECT_EQ(admitted.size(), 9u);
  }
  for (const auto& name : {"read_file", "write_file", "edit_file", "open_file", "list_directory", "search_files",
                           "file_info", "diff_files"}) {
    EXPECT_NE(std::find(admitted.begin(), admitted.end(), name), admitted.end()) << name;
  }
}

TEST_F(BuiltinTools, SchemasAsTheModelReadsThem) {
  auto schema = [&](const char* name) {
    return dump_compact(chat.tools().get_schemas_filtered(ToolFilter::only({name})).at(0));
  };
  EXPECT_EQ(schema("grep_files"),
            R"json({"function":{"description":"Search file contents by keyword. Returns matching lines with file path and line number. Use this to find code, text, or patterns inside files.","name":"grep_files","parameters":{"properties":{"dir":{"description":"Search directory","type":"string"},"file_pattern":{"description":"Optional filename filter, e.g. *.rs, *.tsx","type":"string"},"pattern":{"description":"Search keyword (case-insensitive)","type":"string"}},"required":["dir","pattern"],"type":"object"}},"type":"function"})json");
  EXPECT_EQ(schema("get_core_memories"),
            R"json({"function":{"description":"Retrieve all core memories - persistent facts about the user, project, and important context that should always be remembered.","name":"get_core_memories","parameters":{"properties":{},"type":"object"}},"type":"function"})json");
  EXPECT_EQ(schema("edit_file"),
            R"json({"function":{"description":"Edit a file by applying precise line-based operations (replace, insert, delete). More efficient than write_file for small changes.","name":"edit_file","parameters":{"properties":{"edits":{"description":"Array of edit operations to apply","items":{"properties":{"action":{"description":"Edit action type","enum":["replace","insert","delete"],"type":"string"},"content":{"description":"New content. Required for replace and insert.","type":"string"},"line_end":{"description":"End line number (1-based, inclusive). Required for replace and delete.","type":"number"},"line_start":{"description":"Start line number (1-based)","type":"number"}},"required":["action","line_start"],"type":"object"},"type":"array"},"path":{"description":"File path relative to workspace","type":"string"}},"required":["path","edits"],"type":"object"}},"type":"function"})json");
  EXPECT_EQ(chat.tools().get_schemas_filtered(ToolFilter::only({"diff_files"})).at(0)["function"]["description"].get<std::string>().size(), 130u);
}

}  // namespace
}  // namespace quirel
