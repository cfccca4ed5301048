// The assistant's "run_shell" tool: one command line in the workspace under
// "sh -c", run at once in the command sandbox when harmless, after the
// user's consent when risky (or when no sandbox can be made), never when
// dangerous.
#pragma once

#include <chrono>
#include <string>

#include "ai/chat/shell_confirm.h"
#include "ai/tool_registry/registry.h"

namespace quirel {

struct ShellToolLimits {
  std::chrono::milliseconds run{30000};
  std::chrono::milliseconds consent = kShellConfirmLimit;
};

class RunShellTool final : public ToolPlugin {
 public:
  explicit RunShellTool(ShellToolLimits limits = {}) : limits_(limits) {}

  std::string name() const override;
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;

 private:
  ShellToolLimits limits_;
};

class CommandSandbox;

// Runs the command, inside `sandbox` when one is given, and words its
// outcome; never fails.
std::string execute_shell(const std::string& command, const std::string& workspace, std::chrono::milliseconds limit,
                          const CommandSandbox* sandbox = nullptr);

}  // namespace quirel
