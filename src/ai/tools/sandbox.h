// The one gate of the assistant's file tools: every path the model writes is
// turned into the canonical absolute path of a place inside the open
// workspace, or refused. The canonical workspace is computed afresh on every
// call, so a workspace deleted or moved away refuses everything.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tool_registry/registry.h"
#include "framework/result.h"

namespace quirel {

// The resolved path as text (invalid UTF-8 replaced), canonical except
// possibly for a last component that does not exist yet; nothing for a
// refusal. An empty workspace refuses every path; "~" is not expanded.
std::optional<std::string> sandbox_path(std::string_view path, std::string_view workspace);

// Whether `path` begins with every component of `folder` (so /work/a does
// not contain /work/ab/x).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// "Access denied: path '{}' is outside the current workspace." with the
// path exactly as the model wrote it; is_error true.
ToolResult access_denied(std::string_view path);

// Where a whole-file write lands. Unlike `sandbox_path`, folders that do not
// exist yet are allowed: they are listed to be created one at a time below
// the deepest existing folder. A link at the final component is followed,
// hop by hop even when it dangles, and its target must lie inside the
// workspace too, so a link can never make the write create a file outside.
struct WriteTarget {
  std::filesystem::path existing_folder;  // canonical, inside the workspace
  std::vector<std::string> new_folders;   // below existing_folder, outermost first
  std::filesystem::path file;             // where the bytes go
};
std::optional<WriteTarget> sandbox_write_target(std::string_view path, std::string_view workspace);

// Creates the target's new folders one component at a time; an entry in
// the way that is not a real folder (a link included) fails. The error is
// the operating system's text.
Status create_new_folders(const WriteTarget& target);

}  // namespace quirel
