// The assistant's "search_knowledge": the five best passages of the
// workspace's full-text index, each with its file and line range.
#pragma once

#include "ai/tool_registry/registry.h"

namespace quirel {

class SearchKnowledgeTool final : public ToolPlugin {
 public:
  std::string name() const override { return "search_knowledge"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

}  // namespace quirel
