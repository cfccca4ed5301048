// The assistant's hands on the workspace: writing a whole file, editing a
// text file line by line, and asking the interface to show a file. The two
// writing tools refuse sensitive path texts before the sandbox is asked, and
// the place the path resolves to afterwards, so a link or ".." cannot lead
// them there. Every write puts a new file in place of the old one (keeping
// its mode): a failed write leaves the old file whole, and a hard link to a
// file elsewhere keeps its content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tool_registry/registry.h"
#include "framework/result.h"

namespace quirel {

// A path is sensitive when its lower-cased text contains any of these.
inline constexpr std::array<std::string_view, 20> SENSITIVE_PATH_PATTERNS = {
    ".env",    ".bash_history", ".zsh_history", ".npmrc",   ".pypirc",  ".netrc",     ".git/",
    ".git\\",  ".ssh/",         ".ssh\\",       ".docker/", ".docker\\", ".kube/",    ".kube\\",
    ".aws/",   ".aws\\",        ".gnupg/",      ".gnupg\\", ".config/gh", ".config\\gh"};

inline constexpr size_t kMaxWriteBytes = 1048576;

// Also sensitive: a ".git" component at any depth, whatever the entry is.
bool is_sensitive_path(std::string_view path);

// Whether a write may not land on `resolved` (canonical, inside the
// workspace): a protected location, a sensitive path below the workspace,
// or a place that starts programs (starts_programs).
bool is_sensitive_place(const std::filesystem::path& resolved, std::string_view workspace);

class WriteFileTool final : public ToolPlugin {
 public:
  std::string name() const override { return "write_file"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

class OpenFileTool final : public ToolPlugin {
 public:
  std::string name() const override { return "open_file"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

class EditFileTool final : public ToolPlugin {
 public:
  std::string name() const override { return "edit_file"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

// The line edits of edit_file applied to a text: validated in array order,
// applied from the highest line_start down (equal starts in array order).
// The error is the message for the model; nothing is applied on an error.
struct EditedText {
  std::string text;
  uint64_t old_lines = 0;
  uint64_t new_lines = 0;
  std::vector<std::string> notes;  // ascending by line_start
};
Result<EditedText> apply_line_edits(std::string_view text, const Json& edits);

}  // namespace quirel
