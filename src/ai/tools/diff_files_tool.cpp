/*
 * Builds two labelled texts and hands them to one comparison. Each side is either a Side or a
 * ToolResult that ends the call at once. The first side always comes from a file; the second comes
 * from path_b or, without it, from the newest stored snapshot. The first side has to be read
 * before that lookup, because its resolved path is the key.
 */
#include "ai/tools/diff_files_tool.h"

#include <fmt/format.h>

#include <variant>

#include "ai/tools/arguments.h"
#include "ai/tools/line_diff.h"
#include "ai/tools/sandbox.h"
#include "ai/tools/schema.h"
#include "ai/tools/text_files.h"
#include "framework/app_data_dir.h"
#include "workspace/path_guard.h"
#include "workspace/snapshot_store.h"

namespace quirel {
namespace {

struct Side {
  std::string label;
  std::string text;
};

// The resolved file's text, or the result that ends the call. Protected
// locations are refused as the read tool refuses them.
std::variant<Side, ToolResult> read_side(const std::string& path, const std::string& workspace) {
  auto resolved = sandbox_path(path, workspace);
  if (!resolved) return access_denied(path);
  // The check runs on the resolved path and before the read, so a protected file is not opened
  // here and its refusal takes the same "Failed to read" form as a real read error.
  auto text = is_protected_path(*resolved) ? Result<std::string>(fail("Permission denied")) : read_utf8_file(*resolved);
  if (!text) return ToolResult{fmt::format("Failed to read {}: {}", *resolved, text.error()), true};
  return Side{*resolved, std::move(text).value()};
}

}  // namespace

std::string DiffFilesTool::description() const {
  return "Compare two files and show differences in unified diff format. If only path_a is provided, compares with "
         "the most recent snapshot.";
}

Json DiffFilesTool::input_schema() const {
  return object_schema(
      {{"path_a", schema_property("string", "First file path")},
       {"path_b", schema_property("string", "Second file path. If omitted, compares with the latest snapshot.")},
       {"context_lines", schema_property("number", "Lines of context around changes (default: 3)")}},
      {"path_a"});
}

ToolOutcome DiffFilesTool::execute(Json arguments, const ToolContext& context) const {
  auto a = read_side(text_argument_or(arguments, "path_a", ""), context.workspace);
  if (auto* refusal = std::get_if<ToolResult>(&a)) return *refusal;
  const Side& side_a = std::get<Side>(a);
  // Starts as an empty Side; both branches below replace it or return, so the std::get<Side> after
  // them cannot throw.
  std::variant<Side, ToolResult> b;
  if (auto path_b = text_argument(arguments, "path_b")) {
    b = read_side(*path_b, context.workspace);
    if (auto* refusal = std::get_if<ToolResult>(&b)) return *refusal;
  } else {
    auto snapshot = SnapshotStore(app_data_dir() / "quirel").newest_snapshot(side_a.label);
    if (!snapshot) {
      return ToolResult{
          fmt::format("No snapshot found for '{}'. Provide path_b to compare two files.", side_a.label), true};
    }
    b = Side{"snapshot:" + snapshot->id, std::move(snapshot->content)};
  }
  const Side& side_b = std::get<Side>(b);
  // Without a count from the arguments, three unchanged lines surround each change.
  uint64_t lines = count_argument(arguments, "context_lines").value_or(kDefaultDiffContext);
  return ToolResult{compare_texts(side_a.label, side_a.text, side_b.label, side_b.text, lines), false};
}

}  // namespace quirel
