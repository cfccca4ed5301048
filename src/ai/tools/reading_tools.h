// The assistant's four read-only views of the workspace: a folder's
// entries, a text file, file names and file contents. Each passes its path
// through the sandbox and then calls the workspace function the interface
// uses too; the answers are cut to fit the model's context.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "ai/tool_registry/registry.h"

namespace quirel {

// Compared with the lower-cased extension; read_file refuses these unread.
inline constexpr std::array<std::string_view, 24> BINARY_EXTENSIONS = {
    "gz",  "7z",  "so",  "xls", "pdf", "doc", "ppt", "png",  "jpg",  "gif",  "bmp",  "ico",
    "svg", "zip", "tar", "rar", "exe", "dll", "xlsx", "docx", "pptx", "jpeg", "webp", "dylib"};

// Characters (Unicode scalar values) of a file handed to the model whole.
inline constexpr size_t kMaxReadChars = 8000;

class ListDirectoryTool final : public ToolPlugin {
 public:
  std::string name() const override { return "list_directory"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

class ReadFileTool final : public ToolPlugin {
 public:
  std::string name() const override { return "read_file"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

class SearchFilesTool final : public ToolPlugin {
 public:
  std::string name() const override { return "search_files"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

class GrepFilesTool final : public ToolPlugin {
 public:
  std::string name() const override { return "grep_files"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

}  // namespace quirel
