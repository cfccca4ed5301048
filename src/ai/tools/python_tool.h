// The assistant's "run_python" tool: screened code, behind the sandbox
// prelude, run as a script by the private Python runtime (set up first when
// missing), never by any other interpreter, inside the command sandbox (or,
// when none can be made, only with the user's consent).
#pragma once

#include <chrono>
#include <string>

#include "ai/tool_registry/registry.h"

namespace quirel {

class RunPythonTool final : public ToolPlugin {
 public:
  explicit RunPythonTool(std::chrono::milliseconds run_limit = std::chrono::seconds(30)) : run_limit_(run_limit) {}

  std::string name() const override;
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;

 private:
  std::chrono::milliseconds run_limit_;
};

// Standard error with every mention of a "quirel_py_….py" script path
// replaced by "<script>" and U+FFFD by "?".
std::string clean_python_errors(std::string text);

}  // namespace quirel
