/*
 * Turns the model's arguments into file changes or a request to show a file, and words each
 * outcome as a ToolResult. Both writing tools check the path's text, resolve it through the
 * sandbox, check the resolved place and only then touch the disk. Editing reads the whole text,
 * works out the new one in memory through apply_line_edits and writes it back in one step, so an
 * invalid edit list leaves the file as it was. The order of the checks matters: the place check
 * needs an already resolved path.
 */
#include "ai/tools/writing_tools.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/tools/arguments.h"
#include "ai/tools/program_places.h"
#include "ai/tools/sandbox.h"
#include "ai/tools/schema.h"
#include "ai/tools/text_files.h"
#include "framework/utf8.h"
#include "workspace/path_guard.h"
#include "workspace/read_file.h"
#include "workspace/write_file.h"

namespace quirel {
namespace {

ToolResult refusal(std::string text) { return {std::move(text), true}; }

// One validated edit. The lines are views into a content string held elsewhere, which must outlive
// the edit and stay unchanged; line numbers are 1-based and line_end is inclusive, staying 0 for
// an insert.
struct EditOp {
  std::string action;
  std::vector<std::string_view> lines;  // of the content
  uint64_t line_start = 0;
  uint64_t line_end = 0;
};

// Tells a content that is missing or null from one given as empty text, which look the same once
// read with a default of "".
bool has_content(const Json& edit) {
  if (!edit.is_object()) return false;
  auto found = edit.find("content");
  return found != edit.end() && !found->is_null();
}

// The edit or the message of its first fault; `content` keeps the text the
// lines point into.
Result<EditOp> read_edit(const Json& edit, size_t number, std::string& content) {
  EditOp op;
  op.action = text_argument_or(edit, "action", "");
  if (op.action != "replace" && op.action != "insert" && op.action != "delete") {
    // The number in these messages is the array index, so the first edit is "Edit 0".
    return fail(fmt::format("Edit {}: invalid action '{}'. Must be replace, insert, or delete.", number, op.action));
  }
  // An absent line_start becomes 0, which the next check refuses; later code relies on line_start
  // being at least 1 when it subtracts 1.
  op.line_start = count_argument(edit, "line_start").value_or(0);
  if (op.line_start < 1) return fail(fmt::format("Edit {}: line_start must be a positive integer.", number));
  if (op.action != "insert") {
    op.line_end = count_argument(edit, "line_end").value_or(0);
    if (op.line_end < 1) return fail(fmt::format("Edit {}: line_end is required for {} action.", number, op.action));
    if (op.line_end < op.line_start) {
      return fail(fmt::format("Edit {}: line_end ({}) must be >= line_start ({}).", number, op.line_end, op.line_start));
    }
  }
  content = text_argument_or(edit, "content", "");
  // An explicit empty content is accepted for replace and insert; only a missing or null one is
  // refused. A delete needs none.
  if (op.action != "delete") {
    if (content.empty() && !has_content(edit)) {
      return fail(fmt::format("Edit {}: content is required for {} action.", number, op.action));
    }
  }
  return op;
}

}  // namespace

bool is_sensitive_path(std::string_view path) {
  // The patterns are lower-case, so ".ENV" is caught as well. They match anywhere in the text:
  // "docs/.envoy.md" is sensitive because it contains ".env".
  std::string lowered = lower_case(path);
  if (std::any_of(SENSITIVE_PATH_PATTERNS.begin(), SENSITIVE_PATH_PATTERNS.end(),
                  [&](std::string_view pattern) { return lowered.find(pattern) != std::string::npos; })) {
    return true;
  }
  // A ".git" file or link names a repository as surely as the folder does.
  std::string_view rest = lowered;
  // Compares whole components, since the patterns need a separator after ".git". For "vendor/.git"
  // the first pass cuts off "vendor/" and the second finds ".git"; ".gitignore" is a different
  // component and passes.
  while (!rest.empty()) {
    size_t end = rest.find_first_of("/\\");
    if (rest.substr(0, end) == ".git") return true;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return false;
}

bool is_sensitive_place(const std::filesystem::path& resolved, std::string_view workspace) {
  if (is_protected_path(resolved)) return true;
  auto root = canonical_path(std::filesystem::path(std::string(workspace)));
  // A workspace that cannot be resolved gives nothing to compare with, so the place counts as
  // sensitive.
  if (!root) return true;
  // Only the part below the workspace is matched; otherwise a workspace that itself lies under a
  // folder such as ".config/gh" would make all its files sensitive.
  return is_sensitive_path(path_text(resolved.lexically_relative(*root))) ||
         starts_programs(resolved, *root, ProgramPlaces::of_host()) || in_linked_repository(resolved, *root);
}

Result<EditedText> apply_line_edits(std::string_view text, const Json& edits) {
  if (!edits.is_array()) return fail("'edits' must be an array");
  if (edits.empty()) return fail("No edits provided");
  // Sized once and never grown, so the strings stay where they are while the edits' lines point
  // into them.
  std::vector<std::string> contents(edits.size());
  std::vector<EditOp> ops;
  for (size_t i = 0; i < edits.size(); ++i) {
    auto op = read_edit(edits[i], i, contents[i]);
    if (!op) return std::move(op).take_error();
    ops.push_back(std::move(op).value());
  }
  for (size_t i = 0; i < ops.size(); ++i) ops[i].lines = split_lines(contents[i]);
  // Working from the bottom up keeps the line numbers of the edits still to come valid. With 5
  // lines, an insert at 5 and a delete of 2-3, the insert runs first and fits; after the delete
  // only 3 lines would be left and position 5 would be refused.
  std::stable_sort(ops.begin(), ops.end(), [](const EditOp& a, const EditOp& b) { return a.line_start > b.line_start; });

  std::vector<std::string_view> lines = split_lines(text);
  EditedText edited;
  edited.old_lines = lines.size();
  for (const auto& op : ops) {
    // Counted anew for each edit, because those applied before have changed the length.
    uint64_t n = lines.size();
    // Clamped because the range checks come later: line_start 9 in 3 lines gives offset 3, the
    // end, and not an iterator beyond it.
    auto first = lines.begin() + static_cast<ptrdiff_t>(std::min(op.line_start - 1, n));
    if (op.action == "insert") {
      // Position n + 1 is allowed and appends after the last line.
      if (op.line_start > n + 1) {
        return fail(fmt::format("Insert line {} exceeds file length ({} lines). Max insert position is {}.",
                                op.line_start, n, n + 1));
      }
      lines.insert(first, op.lines.begin(), op.lines.end());
      edited.notes.push_back(fmt::format("Inserted {} lines before line {}", op.lines.size(), op.line_start));
      continue;
    }
    // Checking line_end is enough, as read_edit has made sure that line_start is not above it.
    if (op.line_end > n) {
      return fail(fmt::format("Line range {}-{} exceeds file length ({} lines).", op.line_start, op.line_end, n));
    }
    uint64_t removed = op.line_end - op.line_start + 1;
    auto last = first + static_cast<ptrdiff_t>(removed);
    if (op.action == "delete") {
      lines.erase(first, last);
      edited.notes.push_back(fmt::format("Deleted lines {}-{} ({} lines)", op.line_start, op.line_end, removed));
      continue;
    }
    // erase invalidates the old iterators; the one it returns marks the gap where the new lines
    // go.
    auto at = lines.erase(first, last);
    lines.insert(at, op.lines.begin(), op.lines.end());
    edited.notes.push_back(fmt::format("Replaced lines {}-{} ({} lines -> {} lines)", op.line_start, op.line_end,
                                       removed, op.lines.size()));
  }
  // The notes were collected from the bottom up, so they are turned round to read from the top.
  std::reverse(edited.notes.begin(), edited.notes.end());

  // A single "\r\n" anywhere in the text selects that ending for every join.
  std::string_view ending = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  // Until here the lines are views into the text and the contents; joining copies them into a
  // string the result owns.
  edited.text = fmt::format("{}", fmt::join(lines, ending));
  // Joining puts endings only between lines, so the final one is added back if the text had it.
  if (!text.empty() && text.back() == '\n') edited.text += ending;
  edited.new_lines = lines.size();
  return edited;
}

std::string WriteFileTool::description() const {
  return "Write content to a file in the current workspace. Use to save reports, analysis results, translations, or "
         "generated code. Paths are relative to the workspace root. Cannot write outside workspace or to sensitive "
         "paths (.env, .git/).";
}

Json WriteFileTool::input_schema() const {
  return object_schema(
      {{"path", schema_property("string", "File path relative to workspace (e.g. report.md, output/analysis.html)")},
       {"content", schema_property("string", "File content to write")}},
      {"path", "content"});
}

ToolOutcome WriteFileTool::execute(Json arguments, const ToolContext& context) const {
  if (context.workspace.empty()) return refusal("Cannot write files: no workspace directory is open.");
  std::string path = text_argument_or(arguments, "path", "");
  if (path.empty()) return refusal("Please provide a file path");
  if (holds_nul(path)) return refusal(std::string(kPathHoldsNul));
  std::string content = text_argument_or(arguments, "content", "");
  if (content.size() > kMaxWriteBytes) return refusal(fmt::format("Content too large: {} bytes (max 1MB)", content.size()));
  if (is_sensitive_path(path)) return refusal("Cannot write to sensitive path: " + path);
  // Concerns bare names only: ".profile" is refused here, while a path with a separator goes on to
  // the sandbox.
  if (path.starts_with('.') && path.find_first_of("/\\") == std::string::npos) {
    return refusal("Cannot write to dotfile: " + path);
  }
  auto target = sandbox_write_target(path, context.workspace);
  if (!target) return access_denied(path);
  if (is_sensitive_place(target->file, context.workspace)) return refusal("Cannot write to sensitive path: " + path);
  // Folders are created only after both path checks, so a path refused by them leaves no new
  // folders behind.
  if (auto created = create_new_folders(*target); !created) return refusal("Failed to create directory: " + created.error());
  if (auto written = replace_file_bytes(target->file, content, OtherLinks::detach); !written) {
    return refusal("Failed to write file: " + written.error());
  }
  return ToolResult{fmt::format("File written: {} ({} bytes)", path_text(target->file), content.size()), false};
}

std::string OpenFileTool::description() const {
  return "Open a file for the user to view. Markdown/HTML/text files open in Quirel viewer, other files open with "
         "system default app. Use after write_file to show generated reports to the user.";
}

Json OpenFileTool::input_schema() const {
  return object_schema({{"path", schema_property("string", "File path relative to workspace")}}, {"path"});
}

ToolOutcome OpenFileTool::execute(Json arguments, const ToolContext& context) const {
  if (context.workspace.empty()) return refusal("Cannot open files: no workspace directory is open.");
  std::string path = text_argument_or(arguments, "path", "");
  if (holds_nul(path)) return refusal(std::string(kPathHoldsNul));
  auto resolved = sandbox_path(path, context.workspace);
  if (!resolved) return access_denied(path);
  // The tool only emits the event; showing the file is up to its handler, and the result does not
  // wait for that.
  context.app.emit("open-file-request", Json{{"path", *resolved}});
  return ToolResult{"Opened file: " + *resolved, false};
}

std::string EditFileTool::description() const {
  return "Edit a file by applying precise line-based operations (replace, insert, delete). More efficient than "
         "write_file for small changes.";
}

Json EditFileTool::input_schema() const {
  // line_end and content are not listed as required because that depends on the action; read_edit
  // enforces it for each edit.
  Json edit = object_schema(
      {{"action", Json{{"type", "string"},
                       {"enum", {"replace", "insert", "delete"}},
                       {"description", "Edit action type"}}},
       {"line_start", schema_property("number", "Start line number (1-based)")},
       {"line_end", schema_property("number", "End line number (1-based, inclusive). Required for replace and delete.")},
       {"content", schema_property("string", "New content. Required for replace and insert.")}},
      {"action", "line_start"});
  Json edits = schema_property("array", "Array of edit operations to apply");
  edits["items"] = std::move(edit);
  return object_schema({{"path", schema_property("string", "File path relative to workspace")}, {"edits", edits}},
                       {"path", "edits"});
}

ToolOutcome EditFileTool::execute(Json arguments, const ToolContext& context) const {
  std::string path = text_argument_or(arguments, "path", "");
  if (holds_nul(path)) return refusal(std::string(kPathHoldsNul));
  if (is_sensitive_path(path)) return refusal("Cannot edit sensitive path: " + path);
  auto resolved = sandbox_path(path, context.workspace);
  if (!resolved) return access_denied(path);
  if (is_sensitive_place(*resolved, context.workspace)) return refusal("Cannot edit sensitive path: " + path);
  auto text = read_utf8_file(*resolved);
  if (!text) return refusal("Failed to read file: " + text.error());
  // Looked up with contains first, since operator[] on a mutable object would insert a missing
  // key. Absent edits are passed on as null, which apply_line_edits refuses as not an array.
  const Json* edits = arguments.is_object() && arguments.contains("edits") ? &arguments["edits"] : nullptr;
  auto edited = apply_line_edits(*text, edits ? *edits : Json());
  if (!edited) return refusal(edited.error());
  if (auto written = replace_file_bytes(*resolved, edited->text, OtherLinks::detach); !written) {
    return refusal("Failed to write file: " + written.error());
  }
  return ToolResult{fmt::format("File edited: {} ({} -> {} lines)\n{}", *resolved, edited->old_lines,
                                edited->new_lines, fmt::join(edited->notes, "\n")),
                    false};
}

}  // namespace quirel
