// The assistant's "web_search" tool: one search through the service the AI
// settings name, answered as numbered text. A keyed service without a key
// falls back to DuckDuckGo.
#pragma once

#include "ai/tool_registry/registry.h"

namespace quirel {

class WebSearchTool final : public ToolPlugin {
 public:
  std::string name() const override;
  std::string description() const override;
  Json input_schema() const override;
  // Always a ToolResult; the services come from the application's
  // SearchServicesState (their public addresses when it has none).
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

}  // namespace quirel
