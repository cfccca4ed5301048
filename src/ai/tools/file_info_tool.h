// The assistant's "file_info": a few lines of facts about one file or
// folder of the workspace (kind, size, line count, modification time,
// permissions), so the model need not run a script for them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/tool_registry/registry.h"

namespace quirel {

// Lower-cased extensions whose files get no line count.
inline constexpr std::array<std::string_view, 32> NO_LINE_COUNT_EXTENSIONS = {
    "xlsx", "xls", "pdf", "docx", "doc", "pptx", "ppt", "png",   "jpg", "jpeg", "gif", "bmp", "webp", "ico", "zip", "tar",
    "gz",   "rar", "7z",  "exe",  "dll", "so",   "dylib", "woff", "woff2", "ttf", "otf", "eot", "mp3", "mp4", "wav", "avi"};

// The type name of a file by its whole name, then by its lower-cased
// extension; "File" for anything else.
std::string_view file_type_name(std::string_view file_name);

// "{} B" below 1024, then KB, MB and GB with one decimal (1048575 bytes:
// "1024.0 KB").
std::string readable_size(uint64_t bytes);

class FileInfoTool final : public ToolPlugin {
 public:
  std::string name() const override { return "file_info"; }
  std::string description() const override;
  Json input_schema() const override;
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;
};

}  // namespace quirel
