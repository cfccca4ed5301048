// Recall for a chat turn: the most important core memories and a few that
// match the user's latest message, limited to memories of no folder or of
// the turn's folder, written as one Markdown block for the system message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/memory/store.h"

namespace quirel {

// Up to 5 core memories and 3 search hits for the first 200 characters of
// `last_text` (no search when it is blank), each memory listed once, by id.
// Store failures only mean fewer memories. With `cwd` absent no folder
// filter applies.
std::vector<Memory> load_relevant_memories(MemoryStore& store, std::string_view last_text,
                                           const std::optional<std::string>& cwd);

// "## Relevant Memories\n\n" and a section per kind; empty for no memories.
std::string format_memories_for_context(const std::vector<Memory>& memories);

// What the turn appends to its system message: the block, cut to 997
// characters and "..." when it reaches 1001 bytes; empty when nothing is
// recalled.
std::string recalled_memory_block(MemoryStore& store, std::string_view last_text,
                                  const std::optional<std::string>& cwd);

}  // namespace quirel
