// The assistant's long-term memory: storing a fact, finding memories by
// text and listing the core ones, all in the application's one memory store
// (the chat turn reads the same store). Reading applies no workspace filter.
#pragma once

#include <cstddef>

#include "ai/tool_registry/registry.h"

namespace quirel {

inline constexpr size_t kDefaultMemorySearchLimit = 5;
inline constexpr size_t kMaxMemorySearchLimit = 20;
// Characters of a memory's content shown in a search answer.
inline constexpr size_t kMemoryPreviewChars = 200;

class SaveMemoryTool final : public ToolPlugin {
 public:
  std::string name() const override { return "save_memory"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

class SearchMemoryTool final : public ToolPlugin {
 public:
  std::string name() const override { return "search_memory"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

class GetCoreMemoriesTool final : public ToolPlugin {
 public:
  std::string name() const override { return "get_core_memories"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

}  // namespace quirel
