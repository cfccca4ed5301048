// What runs before the assistant's Python code: a text screen for dangerous
// constructs, and a prelude that limits recursion, pre-imports pandas and
// numpy, and refuses writes outside the workspace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirel {

class SandboxConfig {
 public:
  // `workspace` empty: no folder is open, writes are not guarded.
  explicit SandboxConfig(std::string workspace) : workspace_(std::move(workspace)) {}

  // Nothing when the code passes, otherwise the reason it was refused.
  std::optional<std::string> validate_code(std::string_view code) const;

  // The 30-line prelude. The workspace is written in its canonical form
  // (a folder reached through a link still accepts writes), as one string
  // literal on one line whatever characters its name holds.
  std::string preamble() const;

 private:
  std::string workspace_;
};

}  // namespace quirel
