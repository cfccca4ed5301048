/*
 * Answers the model's requests to list a folder, read a text file, and find files by name or by
 * content. Each execute takes its string arguments with fallbacks, resolves the path through
 * sandbox_path against context.workspace, and hands only the resolved path to the workspace
 * function. The path as the model wrote it appears again only in the refusal text. Failures
 * reported by the workspace functions become ordinary results that start with "Error: " and are
 * not flagged as errors, while a refused path or a binary file is flagged.
 */
#include "ai/tools/reading_tools.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/tools/arguments.h"
#include "ai/tools/sandbox.h"
#include "ai/tools/schema.h"
#include "framework/utf8.h"
#include "workspace/listing.h"
#include "workspace/path_guard.h"
#include "workspace/read_file.h"
#include "workspace/search.h"

namespace quirel {
namespace {

std::string joined(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

// Judges by name alone, without opening the file: "Report.XLSX" is lowered to "xlsx" and matches.
// A path without a file name or extension counts as not binary and goes on to be read.
bool is_binary_extension(const std::string& resolved) {
  auto name = lexical_file_name(resolved);
  if (!name) return false;
  auto extension = split_file_name(*name).extension;
  if (!extension || !is_valid_utf8(*extension)) return false;
  std::string lowered = lower_case(*extension);
  return std::find(BINARY_EXTENSIONS.begin(), BINARY_EXTENSIONS.end(), lowered) != BINARY_EXTENSIONS.end();
}

// Shared ending of both searches. The error is tested before the list is touched, and an empty
// list becomes a sentence, so the model does not receive a blank answer.
ToolResult listed(Result<std::vector<std::string>> found, std::string_view when_empty) {
  if (!found) return {"Error: " + found.error(), false};
  if (found->empty()) return {std::string(when_empty), false};
  return {joined(*found), false};
}

}  // namespace

std::string ListDirectoryTool::description() const { return "List files and folders in a directory"; }

Json ListDirectoryTool::input_schema() const {
  return object_schema({{"path", schema_property("string", "Directory path")}}, {"path"});
}

ToolOutcome ListDirectoryTool::execute(Json arguments, const ToolContext& context) const {
  // The fallback "." resolves to the workspace folder itself.
  std::string path = text_argument_or(arguments, "path", ".");
  auto resolved = sandbox_path(path, context.workspace);
  if (!resolved) return access_denied(path);
  auto listing = do_list_directory(*resolved);
  if (!listing) return ToolResult{"Error: " + listing.error(), false};
  std::vector<std::string> lines;
  lines.reserve(listing->entries.size());
  for (const auto& entry : listing->entries) lines.push_back(entry.is_dir ? entry.name + "/" : entry.name);
  // The header line tells the model that entries are left out: 200 kept of 950 would read
  // "(showing 200/950)".
  if (listing->truncated) return ToolResult{fmt::format("(showing {}/{})\n{}", lines.size(), listing->total, joined(lines)), false};
  return ToolResult{joined(lines), false};
}

std::string ReadFileTool::description() const { return "Read file content"; }

Json ReadFileTool::input_schema() const {
  return object_schema({{"path", schema_property("string", "File path")}}, {"path"});
}

ToolOutcome ReadFileTool::execute(Json arguments, const ToolContext& context) const {
  std::string path = text_argument_or(arguments, "path", "");
  auto resolved = sandbox_path(path, context.workspace);
  if (!resolved) return access_denied(path);
  // The resolved path is tested, not the one given, so a link "notes.txt" leading to "photo.png"
  // is refused as png.
  if (is_binary_extension(*resolved)) {
    // Both optionals can be dereferenced unchecked because is_binary_extension returns true only
    // after finding a file name and an extension.
    std::string extension = lower_case(*split_file_name(*lexical_file_name(*resolved)).extension);
    return ToolResult{fmt::format("This file is binary format (.{}), cannot be read as text. Use run_python tool with "
                                  "appropriate libraries (e.g. openpyxl for xlsx, Pillow for images).",
                                  extension),
                      true};
  }
  auto text = do_read_file(*resolved);
  if (!text) return ToolResult{"Error: " + text.error(), false};
  // The view points into text, so text must stay alive and unmoved while it is used. Equal byte
  // sizes mean nothing was cut; the limit itself counts characters, so 8000 two-byte characters
  // (16000 bytes) still go out whole.
  std::string_view first = first_chars(*text, kMaxReadChars);
  if (first.size() == text->size()) return ToolResult{std::move(text).value(), false};
  return ToolResult{fmt::format("{}...\n\n(file too long, truncated, {} chars total)", first, count_chars(*text)),
                    false};
}

std::string SearchFilesTool::description() const { return "Search by filename"; }

Json SearchFilesTool::input_schema() const {
  return object_schema(
      {{"dir", schema_property("string", "Search directory")}, {"query", schema_property("string", "Search keyword")}},
      {"dir", "query"});
}

ToolOutcome SearchFilesTool::execute(Json arguments, const ToolContext& context) const {
  std::string dir = text_argument_or(arguments, "dir", ".");
  auto resolved = sandbox_path(dir, context.workspace);
  if (!resolved) return access_denied(dir);
  return listed(search_files(*resolved, text_argument_or(arguments, "query", ""), ProtectedPaths::Skip),
                "No matching files found");
}

std::string GrepFilesTool::description() const {
  return "Search file contents by keyword. Returns matching lines with file path and line number. Use this to find "
         "code, text, or patterns inside files.";
}

Json GrepFilesTool::input_schema() const {
  // "file_pattern" is described but not required, since execute searches without a filter when it
  // is absent.
  return object_schema({{"dir", schema_property("string", "Search directory")},
                        {"pattern", schema_property("string", "Search keyword (case-insensitive)")},
                        {"file_pattern", schema_property("string", "Optional filename filter, e.g. *.rs, *.tsx")}},
                       {"dir", "pattern"});
}

ToolOutcome GrepFilesTool::execute(Json arguments, const ToolContext& context) const {
  std::string dir = text_argument_or(arguments, "dir", ".");
  auto resolved = sandbox_path(dir, context.workspace);
  if (!resolved) return access_denied(dir);
  auto file_pattern = text_argument(arguments, "file_pattern");
  std::optional<std::string_view> filter;
  // The filter only views the string held by file_pattern, which must therefore outlive the
  // grep_files call.
  if (file_pattern) filter = *file_pattern;
  return listed(grep_files(*resolved, text_argument_or(arguments, "pattern", ""), filter, ProtectedPaths::Skip),
                "No matching content found");
}

}  // namespace quirel
