/*
 * Chooses stored memories for a chat turn and writes them as Markdown. recalled_memory_block
 * chains the steps: load_relevant_memories merges core memories with search hits,
 * format_memories_for_context groups them by kind, and an overlong result is cut. Store errors are
 * swallowed while loading, so a failing store leads to a smaller or empty block.
 */
#include "ai/memory/recall.h"

#include <algorithm>
#include <fmt/format.h>

#include "framework/text.h"
#include "framework/utf8.h"

namespace quirel {

namespace {

constexpr size_t kCoreKept = 5;
constexpr size_t kSearchLimit = 5;
// Fewer than are fetched: the folder filter runs after the search, so up to two of five hits can
// drop out and three still remain.
constexpr size_t kSearchKept = 3;
constexpr size_t kQueryChars = 200;
constexpr size_t kLargestWholeBlock = 1000;
// With the three dots this makes 1000 characters.
constexpr size_t kCutBlockChars = 997;

struct Section {
  MemoryType type;
  const char* heading;
  const char* label;
};

// The order here is the order of the sections in the block; a kind without a row would not be
// written.
constexpr Section kSections[] = {
    {MemoryType::Core, "### Core Facts", "Core"},
    {MemoryType::Procedural, "### Procedures", "Procedural"},
    {MemoryType::Episodic, "### Related Context", "Episodic"},
    {MemoryType::Semantic, "### General Knowledge", "Semantic"},
};

// Memories without a folder stay. Paths are compared as exact text.
void keep_folder(std::vector<Memory>& memories, const std::optional<std::string>& cwd) {
  if (!cwd) return;
  std::erase_if(memories, [&](const Memory& memory) {
    return memory.metadata.workspace_path && *memory.metadata.workspace_path != *cwd;
  });
}

}  // namespace

std::vector<Memory> load_relevant_memories(MemoryStore& store, std::string_view last_text,
                                           const std::optional<std::string>& cwd) {
  std::vector<Memory> selected;
  if (auto core = store.get_core_memories()) {
    keep_folder(*core, cwd);
    std::stable_sort(core->begin(), core->end(),
                     [](const Memory& a, const Memory& b) { return more_important(a.importance, b.importance); });
    // Cutting is right only after filtering and sorting; otherwise foreign or minor memories could
    // take the five places.
    if (core->size() > kCoreKept) core->resize(kCoreKept);
    selected = std::move(core).value();
  }
  std::string_view query = first_chars(last_text, kQueryChars);
  if (!is_blank(query)) {
    if (auto found = store.search(query, kSearchLimit)) {
      keep_folder(*found, cwd);
      if (found->size() > kSearchKept) found->resize(kSearchKept);
      std::move(found->begin(), found->end(), std::back_inserter(selected));
    }
  }
  // Sorting by id puts duplicates side by side, which std::unique needs; a core memory can also be
  // a search hit. The result is therefore ordered by id, no longer by importance.
  std::stable_sort(selected.begin(), selected.end(), [](const Memory& a, const Memory& b) { return a.id < b.id; });
  selected.erase(std::unique(selected.begin(), selected.end(),
                             [](const Memory& a, const Memory& b) { return a.id == b.id; }),
                 selected.end());
  return selected;
}

std::string format_memories_for_context(const std::vector<Memory>& memories) {
  if (memories.empty()) return {};
  std::vector<std::string> sections;
  for (const Section& section : kSections) {
    std::string text;
    for (const Memory& memory : memories) {
      if (memory.memory_type != section.type) continue;
      // The heading is added with the first match, so a kind without memories leaves no section.
      if (text.empty()) text = section.heading;
      if (section.type == MemoryType::Core) {
        text += fmt::format("\n- [Core] {} (importance: {:.1f})", memory.content, memory.importance);
      } else {
        text += fmt::format("\n- [{}] {}", section.label, memory.content);
      }
    }
    if (!text.empty()) sections.push_back(std::move(text));
  }
  return fmt::format("## Relevant Memories\n\n{}", fmt::join(sections, "\n\n"));
}

std::string recalled_memory_block(MemoryStore& store, std::string_view last_text,
                                  const std::optional<std::string>& cwd) {
  std::string block = format_memories_for_context(load_relevant_memories(store, last_text, cwd));
  if (block.size() > kLargestWholeBlock) block = std::string(first_chars(block, kCutBlockChars)) + "...";
  return block;
}

}  // namespace quirel
