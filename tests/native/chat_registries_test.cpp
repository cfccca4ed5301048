/*
 * Exercises the tool registry and the skill registry through their public calls. The tool tests
 * fill a registry with scripted tools, then check which schemas a filter lets through, in what
 * order, and what execute gives back as text. The skill tests load the built-in skills, pin their
 * settings, and feed messages to detect_activation to see which id wins. Each test builds its own
 * registry, so no registrations pass from one test to another.
 */
#include <gtest/gtest.h>

#include <future>

#include "ai/skill_registry/registry.h"
#include "ai/skills/builtin_skills.h"
#include "ai/tool_registry/registry.h"
#include "chat_test_support.h"

namespace quirel {
namespace {

using testing::answering_tool;
using testing::ChatApp;
using testing::ScriptedTool;

// The order counts: the filter test registers the tools in this order and expects the schemas back
// in the same one. The totals 17 and 15 in its cases follow from the length of this list.
const std::vector<std::string> kBuiltinToolNames = {
    "list_directory", "read_file", "search_files", "grep_files", "web_search",    "run_python",
    "search_knowledge", "fetch_url", "write_file", "open_file",  "edit_file",     "file_info",
    "diff_files",     "run_shell", "save_memory", "search_memory", "get_core_memories"};

std::vector<std::string> schema_names(const std::vector<Json>& schemas) {
  std::vector<std::string> names;
  for (const auto& schema : schemas) names.push_back(schema["function"]["name"]);
  return names;
}

// The lambdas in these tests ignore the context, so an empty string, a default AiConfig and a null
// pointer are enough.
ToolContext context_of(const ChatApp& chat) { return ToolContext{"", chat.app(), AiConfig{}, nullptr}; }

// Flattens both kinds of outcome to one string, so a test compares success and failure alike. What
// is not a ToolResult has to be a ToolError, since std::get throws otherwise.
std::string text_of(const ToolOutcome& outcome) {
  if (auto* result = std::get_if<ToolResult>(&outcome)) return result->content;
  return std::get<ToolError>(outcome).display();
}

TEST(ChatToolRegistry, SchemasFollowTheFilter) {
  ToolRegistry empty;
  EXPECT_TRUE(empty.get_schemas_filtered(ToolFilter::all()).empty());

  ToolRegistry registry;
  for (const auto& name : kBuiltinToolNames) registry.register_tool(answering_tool(name, "ok"));
  struct Case {
    const char* name;
    ToolFilter filter;
    size_t count;
  };
  // Loads the real skills, so the last case below runs the filter that file_processing really
  // carries and not a copy of its names.
  auto file_processing = std::make_shared<AiSkillRegistryState>();
  register_builtin_skills(*file_processing->registry);
  // An empty list is not the same as no filter: only({}) lets nothing through, except({})
  // everything. Of the three names in the unknown-name case just read_file matches, as
  // no_such_tool is not registered and READ_FILE differs in case. Excluding two registered names
  // leaves 17 - 2 = 15.
  const Case cases[] = {
      {"all", ToolFilter::all(), 17},
      {"only nothing", ToolFilter::only({}), 0},
      {"except nothing", ToolFilter::except({}), 17},
      {"only with an unknown name", ToolFilter::only({"read_file", "no_such_tool", "READ_FILE"}), 1},
      {"except two", ToolFilter::except({"run_shell", "web_search"}), 15},
      {"the file-processing skill", file_processing->registry->get("file_processing")->tool_filter(), 9},
  };
  for (const auto& c : cases) EXPECT_EQ(registry.get_schemas_filtered(c.filter).size(), c.count) << c.name;
  // The counts above would not notice a change of order; this comparison does.
  EXPECT_EQ(schema_names(registry.get_schemas_filtered(ToolFilter::all())), kBuiltinToolNames);

  auto schema = registry.get_schemas_filtered(ToolFilter::only({"read_file"}));
  // The exact string pins the key order too, which is alphabetical at each level: function before
  // type, and inside it description, name, parameters.
  EXPECT_EQ(dump_compact(OrderedJson(schema.at(0))),
            R"({"function":{"description":"A test tool","name":"read_file","parameters":{"properties":{"path":{"type":"string"}},"type":"object"}},"type":"function"})");
}

TEST(ChatToolRegistry, ExecuteRegisterAndRemove) {
  ChatApp chat;
  ToolRegistry registry;
  registry.register_tool(answering_tool("read_file", "first"));
  registry.register_tool(answering_tool("mcp_single", "kept"));
  registry.register_tool(answering_tool("mcp__fs__read", "bridge"));
  // A second registration under the same name replaces the tool but keeps its place: execute
  // answers "second", and read_file still comes first in the list checked after the removal.
  registry.register_tool(answering_tool("read_file", "second"));
  registry.register_tool(std::make_shared<ScriptedTool>("fails", [](const Json&, const ToolContext&) -> ToolOutcome {
    return ToolError{ToolError::Kind::InvalidArgument, "path must be text"};
  }));

  EXPECT_EQ(text_of(registry.execute("read_file", nullptr, context_of(chat))), "second");
  // Names are matched by exact case, and an unknown one comes back as an error outcome that
  // repeats the name as it was asked for.
  EXPECT_EQ(text_of(registry.execute("Read_File", nullptr, context_of(chat))), "Execution failed: Unknown tool: Read_File");
  EXPECT_EQ(text_of(registry.execute("fails", nullptr, context_of(chat))), "Invalid argument: path must be text");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((ToolError{ToolError::Kind::MissingArgument, "path"}.display()), "Missing argument: path");

  // Takes mcp__fs__read but leaves mcp_single, whose name has only one underscore after mcp.
  registry.remove_by_prefix(kMcpToolPrefix);
  EXPECT_EQ(schema_names(registry.get_schemas_filtered(ToolFilter::all())),
            (std::vector<std::string>{"read_file", "mcp_single", "fails"}));
  EXPECT_EQ(text_of(registry.execute("mcp__fs__read", nullptr, context_of(chat))),
            "Execution failed: Unknown tool: mcp__fs__read");
}

// A tool runs outside the lock: the map can change meanwhile, and a
// replaced tool finishes the call it was running.
TEST(ChatToolRegistry, AReplacedToolFinishesItsRunningCall) {
  ChatApp chat;
  ToolRegistry registry;
  std::promise<void> started, release;
  auto release_future = release.get_future().share();
  registry.register_tool(std::make_shared<ScriptedTool>("slow", [&](const Json&, const ToolContext&) -> ToolOutcome {
    // A promise can be set only once, so this tool must not run a second time; the last call of
    // the test has to reach the replacement.
    started.set_value();
    release_future.wait();
    return ToolResult{"old finished", false};
  }));
  // The async policy is needed: a deferred call would not start before get(), and the wait for
  // started below would never end.
  auto running = std::async(std::launch::async, [&] { return text_of(registry.execute("slow", nullptr, context_of(chat))); });
  // From here on the old tool is certainly inside its call. If execute held the lock while a tool
  // runs, the next registration would block, release would never be set, and the test would hang.
  started.get_future().wait();
  registry.register_tool(answering_tool("slow", "new"));
  // Matches no tool; it shows that a removal can also complete while the call is running.
  registry.remove_by_prefix("nothing");
  release.set_value();
  EXPECT_EQ(running.get(), "old finished");
  EXPECT_EQ(text_of(registry.execute("slow", nullptr, context_of(chat))), "new");
}

TEST(ChatSkills, TheBuiltInSkills) {
  SkillRegistry registry{std::string(kDefaultSkillId)};
  register_builtin_skills(registry);
  struct Case {
    const char* id;
    const char* display_name;
    const char* description;
    uint32_t priority, max_iterations, token_budget;
    ToolFilter::Mode filter;
    // Length of the system prompt in bytes, so an edit to a prompt that changes its length needs a
    // new number here.
    size_t prompt_bytes;
  };
  const Case cases[] = {
      {"default", "Default", "General-purpose assistant", 0, 20, 4096, ToolFilter::Mode::All, 0},
      {"deep_research", "Deep Research", "In-depth research and analysis with multi-source verification", 10, 30, 8192,
       ToolFilter::Mode::All, 586},
      {"file_processing", "File Processing", "Batch file operations, format conversion, and data extraction", 5, 15,
       4096, ToolFilter::Mode::Only, 508},
      {"code_analysis", "Code Analysis", "Code understanding, analysis, and modification", 5, 20, 4096,
       ToolFilter::Mode::All, 486},
  };
  for (const auto& c : cases) {
    auto skill = registry.get(c.id);
    // Stops the test on a missing skill, because the lines below dereference the pointer.
    ASSERT_TRUE(skill) << c.id;
    EXPECT_EQ(skill->id(), c.id);
    EXPECT_EQ(skill->display_name(), c.display_name);
    EXPECT_EQ(skill->description(), c.description);
    EXPECT_EQ(skill->priority(), c.priority) << c.id;
    EXPECT_EQ(skill->max_iterations(), c.max_iterations) << c.id;
    EXPECT_EQ(skill->token_budget(), c.token_budget) << c.id;
    EXPECT_EQ(skill->tool_filter().mode, c.filter) << c.id;
    EXPECT_EQ(skill->system_prompt().size(), c.prompt_bytes) << c.id;
    EXPECT_FALSE(skill->system_prompt().ends_with("\n")) << c.id;
  }
  EXPECT_EQ(registry.get("file_processing")->tool_filter().names,
            (std::vector<std::string>{"read_file", "write_file", "edit_file", "run_python", "open_file",
                                      "list_directory", "search_files", "file_info", "diff_files"}));
  EXPECT_TRUE(registry.get("code_analysis")->system_prompt().starts_with("You are in Code Analysis mode."));
  // Skills are found by id, not by display name: "Default" is the display name of the skill with
  // the id "default".
  EXPECT_EQ(registry.get("Default"), nullptr);
}

TEST(ChatSkills, ChoiceByKeywords) {
  SkillRegistry registry{std::string(kDefaultSkillId)};
  register_builtin_skills(registry);
  struct Case {
    const char* message;
    bool has_cwd;
    const char* current;
    const char* chosen;
  };
  // The same Chinese message picks file_processing with a working directory and the default
  // without one, while "convert it" needs none. "researcher" still picks deep_research, so
  // keywords match inside longer words. "just chatting" falls back to the default although
  // deep_research is current: a skill does not stay active by itself.
  const Case cases[] = {
      {"Please DEBUG this crash", false, "default", "code_analysis"},
      {"深入分析并修复这个问题", true, "default", "deep_research"},
      {"帮我处理一下", true, "default", "file_processing"},
      {"帮我处理一下", false, "default", "default"},
      {"convert it", false, "default", "file_processing"},
      {"convert it", true, "default", "file_processing"},
      {"batch debug", true, "default", "file_processing"},
      {"", true, "default", "default"},
      {"ask a researcher", false, "default", "deep_research"},
      {"just chatting", true, "deep_research", "default"},
      {"请 EXTRACT DATA from the sheet", false, "default", "file_processing"},
      {"找BUG", false, "default", "code_analysis"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry.detect_activation(c.message, c.has_cwd, c.current), c.chosen) << c.message;
  }
}

// Activates on the letters "go" anywhere in the message and ignores the other two arguments, so
// only priority and registration order decide between two of these. The token budget is left to
// the base class.
class KeywordSkill final : public Skill {
 public:
  KeywordSkill(std::string id, uint32_t priority) : id_(std::move(id)), priority_(priority) {}
  std::string id() const override { return id_; }
  std::string display_name() const override { return id_; }
  std::string description() const override { return ""; }
  bool should_activate(std::string_view message, bool, std::string_view) const override {
    return message.find("go") != std::string_view::npos;
  }
  uint32_t priority() const override { return priority_; }
  std::string system_prompt() const override { return ""; }
  ToolFilter tool_filter() const override { return ToolFilter::all(); }
  uint32_t max_iterations() const override { return 1; }

 private:
  std::string id_;
  uint32_t priority_;
};

TEST(ChatSkills, EqualPrioritiesGoToTheFirstRegistered) {
  SkillRegistry registry{"fallback"};
  registry.register_skill(std::make_shared<KeywordSkill>("first", 5));
  registry.register_skill(std::make_shared<KeywordSkill>("second", 5));
  EXPECT_EQ(registry.detect_activation("go", false, ""), "first");
  // With no match the id given to the constructor comes back, even though no skill is registered
  // under it.
  EXPECT_EQ(registry.detect_activation("stop", false, ""), "fallback");
  // Replaces the first skill and lowers it from 5 to 1, so "second" with 5 now wins although both
  // match.
  registry.register_skill(std::make_shared<KeywordSkill>("first", 1));
  EXPECT_EQ(registry.detect_activation("go", false, ""), "second");
  EXPECT_EQ(registry.get("first")->priority(), 1u);
}

}  // namespace
}  // namespace quirel
