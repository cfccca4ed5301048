// The assistant's "diff_files": two text files of the workspace, or one
// file and the newest snapshot the document history keeps of it, compared
// in unified diff form. It reads only.
#pragma once

#include <cstdint>

#include "ai/tool_registry/registry.h"

namespace quirel {

inline constexpr uint64_t kDefaultDiffContext = 3;

class DiffFilesTool final : public ToolPlugin {
 public:
  std::string name() const override { return "diff_files"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

}  // namespace quirel
