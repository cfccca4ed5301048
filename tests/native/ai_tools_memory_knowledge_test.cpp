#include <gtest/gtest.h>

#include <regex>

#include "bm25/bm25.h"
#include "tools_test_support.h"

namespace quirel {
namespace {

class MemoryTools : public testing::ToolsTest {
 protected:
  std::string text_of(const ToolOutcome& outcome) const {
    if (auto* error = std::get_if<ToolError>(&outcome)) return error->display();
    return std::get<ToolResult>(outcome).content;
  }
  Memory only_memory() const {
    auto all = chat.memories().search("", 100);
    EXPECT_EQ(all->size(), 1u);
    return all->empty() ? Memory{} : all->front();
  }
};

TEST_F(MemoryTools, SaveReadsItsArgumentsAndClampsImportance) {
  struct Case {
    Json arguments;
    std::string answer;  // a ToolError's text, or the answer's lines after the id line
  };
  const Case cases[] = {
      {Json{{"memory_type", "core"}, {"importance", 1}}, "Missing argument: content"},
      {Json{{"content", "x"}, {"memory_type", 3}, {"importance", 1}}, "Missing argument: memory_type"},
      {Json{{"content", "x"}, {"memory_type", "Fact"}, {"importance", 1}}, "Invalid argument: Invalid memory type: Fact"},
      {Json{{"content", "x"}, {"memory_type", "core"}, {"importance", "0.5"}}, "Missing argument: importance"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(call("save_memory", c.arguments)), c.answer);
  EXPECT_TRUE(chat.memories().search("", 100)->empty());

  struct Saved {
    Json importance;
    const char* shown;
    float stored;
  };
  const Saved clamps[] = {{1.7, "1.00", 1.0f}, {-0.2, "0.00", 0.0f}, {1, "1.00", 1.0f}, {0.5, "0.50", 0.5f}};
  for (const auto& c : clamps) {
    auto saved = result("save_memory", Json{{"content", "fact " + c.importance.dump()},
                                            {"memory_type", "PROCEDURAL"},
                                            {"importance", c.importance},
                                            {"tags", {"a", 3, "b"}}});
    std::smatch id;
    ASSERT_TRUE(std::regex_match(saved.content, id,
                                 std::regex("Memory saved successfully \\(ID: ([0-9a-f-]{36})\\)\nType: PROCEDURAL\n"
                                            "Importance: (.*)")))
        << saved.content;
    EXPECT_EQ(id[2].str(), c.shown);
    auto stored = chat.memories().get_by_id(id[1].str());
    ASSERT_TRUE(stored.ok() && stored->has_value());
    const Memory& memory = **stored;
    EXPECT_EQ(memory.importance, c.stored);
    EXPECT_EQ(memory.memory_type, MemoryType::Procedural);
    EXPECT_EQ(memory.metadata.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(memory.metadata.source, "ai_assistant");
    EXPECT_EQ(memory.metadata.workspace_path, ws());
    EXPECT_EQ(memory.access_count, 0);
    EXPECT_GT(memory.created_at, 1700000000);
    EXPECT_TRUE(chat.memories().delete_memory(memory.id));
  }

  result_in("", "save_memory", Json{{"content", "no folder"}, {"memory_type", "semantic"}, {"importance", 0.5}, {"tags", "a"}});
  Memory unplaced = only_memory();
  EXPECT_EQ(unplaced.metadata.workspace_path, std::nullopt);
  EXPECT_TRUE(unplaced.metadata.tags.empty());
}

TEST_F(MemoryTools, SearchLimitsAndCoreListing) {
  EXPECT_EQ(result("get_core_memories", Json::object()).content, "No core memories found.");
  std::string long_fact(250, 'L');
  result("save_memory", Json{{"content", long_fact}, {"memory_type", "core"}, {"importance", 0.9}});
  for (int i = 0; i < 24; ++i) {
    result("save_memory", Json{{"content", "note " + std::to_string(i)}, {"memory_type", "episodic"}, {"importance", 0.5}});
  }
  auto count_found = [&](Json limit) {
    Json arguments{{"query", ""}};
    if (!limit.is_null()) arguments["limit"] = limit;
    std::string answer = result("search_memory", arguments).content;
    if (answer == "No matching memories found.") return 0;
    return std::stoi(answer.substr(std::string("Found ").size()));
  };
  const std::pair<Json, int> limits[] = {{Json(), 5}, {50, 20}, {2.5, 5}, {-1, 5}, {"3", 5}, {3.0, 5}, {0, 0}, {2, 2}};
  for (const auto& [limit, found] : limits) EXPECT_EQ(count_found(limit), found) << limit;

  EXPECT_EQ(result("search_memory", Json{{"query", "LLL"}}).content,
            "Found 1 matching memories:\n\n[1] core (importance: 0.90)\n" + std::string(200, 'L') + "...");
  EXPECT_EQ(result("get_core_memories", Json{{"ignored", true}}).content,
            "Core memories (1 total):\n\n[1] (importance: 0.90)\n" + long_fact);
  EXPECT_EQ(text_of(call("search_memory", Json{{"query", 1}})), "Missing argument: query");
}

TEST_F(MemoryTools, KnowledgeSearch) {
  EXPECT_EQ(result("search_knowledge", Json{{"query", "alpha"}}).content,
            "Search index not initialized. Open a directory first.");
  workspace.write("notes/alpha.md", "alpha beta\nsecond line\n");
  workspace.write("notes/other.md", "gamma alpha alpha\n");
  for (int i = 0; i < 7; ++i) workspace.write("many/f" + std::to_string(i) + ".md", "delta " + std::to_string(i) + "\n");
  ASSERT_TRUE(bm25_init(chat.app().state<Bm25State>(), ws()));

  EXPECT_EQ(result("search_knowledge", Json{{"query", 5}}).content, "No relevant content found.");
  std::string two = result("search_knowledge", Json{{"query", "alpha"}}).content;
  EXPECT_EQ(two, "[1] notes/other.md:1-1\ngamma alpha alpha\n\n[2] notes/alpha.md:1-2\nalpha beta\nsecond line");
  std::string many = result("search_knowledge", Json{{"query", "delta"}}).content;
  EXPECT_NE(many.find("\n\n[5] many/"), std::string::npos) << many;
  EXPECT_EQ(many.find("[6]"), std::string::npos);
}

}  // namespace
}  // namespace quirel
