/*
 * Checks which stored memories are recalled for a chat and how they are written into the model's
 * context. Core memories are picked by folder and importance, and a search for the last text adds
 * further matches. The chosen ones are then grouped under headings, and the finished block is cut
 * to a size limit. The tests cover selection and formatting separately, then both together through
 * recalled_memory_block.
 */
#include "ai/memory/recall.h"

#include <gtest/gtest.h>

#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::TempDir;

// No workspace means that the memory belongs to no folder, which is not the same as an empty
// folder name.
Memory memory(std::string id, std::string content, MemoryType type, float importance,
              std::optional<std::string> workspace = std::nullopt) {
  Memory m;
  m.id = std::move(id);
  m.content = std::move(content);
  m.memory_type = type;
  m.importance = importance;
  m.metadata = {{}, "ai_assistant", std::move(workspace)};
  return m;
}

class MemoryRecall : public ::testing::Test {
 protected:
  // The store is created from dir_, so dir_ has to be declared before store_.
  MemoryRecall() : store_(FileMemoryStore::create(dir_.path()).value()) {}
  void add(const Memory& m) { ASSERT_TRUE(store_->save(m).ok()); }
  // The ids keep the order in which the memories were returned, so the expected lists check the
  // order too.
  std::vector<std::string> recalled(std::string_view last_text, std::optional<std::string> cwd) {
    std::vector<std::string> ids;
    for (const auto& m : load_relevant_memories(*store_, last_text, cwd)) ids.push_back(m.id);
    return ids;
  }

  TempDir dir_;
  std::shared_ptr<FileMemoryStore> store_;
};

TEST_F(MemoryRecall, SelectsByFolderAndListsEachMemoryOnce) {
  add(memory("c-none", "core without folder", MemoryType::Core, 0.5f));
  add(memory("c-empty", "core of the empty folder", MemoryType::Core, 0.6f, ""));
  add(memory("c-here", "core of /here about tea", MemoryType::Core, 0.7f, "/here"));
  add(memory("c-there", "core of /there", MemoryType::Core, 0.9f, "/there"));
  add(memory("e-tea", "tea was brewed", MemoryType::Episodic, 0.4f, "/here"));

  struct Case {
    const char* name;
    const char* last_text;
    std::optional<std::string> cwd;
    std::vector<std::string> ids;
  };
  // A folder selects its own core memories and those without one; "/here" therefore leaves out the
  // memory of the empty folder. "TEA" matches c-here and e-tea in any case, and c-here, already
  // chosen as core, is not repeated. The results are ordered by id, not by importance.
  const Case cases[] = {
      {"no folder filter", "", std::nullopt, {"c-empty", "c-here", "c-none", "c-there"}},
      {"the empty folder", "", "", {"c-empty", "c-none"}},
      {"search adds matches, listed once", "TEA", "/here", {"c-here", "c-none", "e-tea"}},
      {"blank text skips the search", " \n\t", "/here", {"c-here", "c-none"}},
  };
  for (const auto& c : cases) EXPECT_EQ(recalled(c.last_text, c.cwd), c.ids) << c.name;
}

TEST_F(MemoryRecall, KeepsTheFiveMostImportantCoreMemories) {
  // Importance runs from 0.0 to 0.6, so the two lowest, c0 and c1, drop out.
  for (int i = 0; i < 7; ++i) add(memory("c" + std::to_string(i), "fact", MemoryType::Core, 0.1f * i));
  EXPECT_EQ(recalled("", std::nullopt), (std::vector<std::string>{"c2", "c3", "c4", "c5", "c6"}));
}

TEST(MemoryRecallBlock, SectionsInFixedOrderWithLinesByInput) {
  // The input order is mixed on purpose: headings follow a fixed order, while lines under one
  // heading keep the input's, so 0.85 comes before 1.5. Only core lines show the importance,
  // rounded to one decimal and not limited to 1.
  std::vector<Memory> memories = {
      memory("1", "uses ninja", MemoryType::Semantic, 0.5f),
      memory("2", "user is Ada", MemoryType::Core, 0.85f),
      memory("3", "run make test", MemoryType::Procedural, 0.5f),
      memory("4", "fixed the build", MemoryType::Episodic, 0.5f),
      memory("5", "over the top", MemoryType::Core, 1.5f),
  };
  EXPECT_EQ(format_memories_for_context(memories),
            "## Relevant Memories\n\n"
            "### Core Facts\n"
            "- [Core] user is Ada (importance: 0.9)\n"
            "- [Core] over the top (importance: 1.5)\n\n"
            "### Procedures\n"
            "- [Procedural] run make test\n\n"
            "### Related Context\n"
            "- [Episodic] fixed the build\n\n"
            "### General Knowledge\n"
            "- [Semantic] uses ninja");
  EXPECT_EQ(format_memories_for_context({}), "");
}

TEST_F(MemoryRecall, BlockIsCutAt1000Bytes) {
  const std::string prefix = "## Relevant Memories\n\n### Related Context\n- [Episodic] ";
  struct Case {
    const char* name;
    std::string content;
    std::string block;
  };
  // The leading x is what the search below finds. The filler brings heading, x and text to exactly
  // 1000 bytes.
  std::string whole = "x" + std::string(1000 - prefix.size() - 1, 'a');
  std::string over = "x" + std::string(1001 - prefix.size() - 1, 'a');
  // Three bytes per character: cut after 997 characters, well past 1000 bytes.
  std::string wide = "x";
  for (int i = 0; i < 1000; ++i) wide += "日";
  // The prefix and the x take one byte per character, so counting on from there to 997 gives the
  // number of wide characters that stay.
  std::string wide_cut = prefix + "x";
  for (size_t i = prefix.size() + 1; i < 997; ++i) wide_cut += "日";
  const Case cases[] = {
      {"exactly 1000 bytes", whole, prefix + whole},
      {"1001 bytes", over, (prefix + over).substr(0, 997) + "..."},
      {"cut by characters", wide, wide_cut + "..."},
  };
  for (const auto& c : cases) {
    // Each case has its own store, so the block holds just that one memory.
    TempDir dir;
    auto store = FileMemoryStore::create(dir.path()).value();
    ASSERT_TRUE(store->save(memory("only", c.content, MemoryType::Episodic, 0.5f)).ok());
    std::string block = recalled_memory_block(*store, "x", std::nullopt);
    EXPECT_EQ(block.size(), c.block.size()) << c.name;
    EXPECT_TRUE(block == c.block) << c.name;
  }
  // With nothing stored the result is empty, without even the heading.
  EXPECT_EQ(recalled_memory_block(*store_, "anything", std::nullopt), "");
}

}  // namespace
}  // namespace quirel
