/*
 * Shortens tool output so that chat requests stay small. micro_compact works on a message list in
 * place, while smart_truncate takes a single output, picks a cut by tool name and falls back on
 * default_truncate, which cuts by bytes. Its summary can then be given to decay_tool_hint, which
 * words the pointer to the full text.
 */
#include "ai/context_trim.h"

#include <algorithm>
#include <fmt/format.h>

#include "framework/utf8.h"

namespace quirel {

namespace {

constexpr size_t kWholeToolResults = 3;
constexpr size_t kCompactAbove = 200;
constexpr size_t kMaxWholeLines = 35;
constexpr size_t kHeadLines = 20;
constexpr size_t kTailLines = 10;
constexpr size_t kListedEntries = 30;
constexpr size_t kBlocksKept = 3;
constexpr size_t kHeadBytes = 1500;
constexpr size_t kTailBytes = 500;
constexpr size_t kMaxKeptScriptBytes = 32768;

// Takes the half-open range from begin to end, which must lie within lines, and puts no line break
// after the last one.
std::string join(const std::vector<std::string_view>& lines, size_t begin, size_t end) {
  return fmt::format("{}", fmt::join(lines.begin() + begin, lines.begin() + end, "\n"));
}

// The line after the third block of search results, or 0 for none.
size_t search_cut_point(const std::vector<std::string_view>& lines) {
  size_t block_ends = 0;
  for (size_t j = 0; j + 1 < lines.size(); ++j) {
    std::string_view next = lines[j + 1];
    bool starts_block = next.empty() || next.starts_with('/') || next.starts_with("File:") || next.starts_with("Match");
    if (!lines[j].empty() && starts_block && ++block_ends == kBlocksKept) return j + 1;
  }
  return 0;
}

}  // namespace

void micro_compact(std::vector<ChatMessage>& messages) {
  std::vector<size_t> tool_results;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].role == "tool") tool_results.push_back(i);
  }
  if (tool_results.size() <= kWholeToolResults) return;
  // The addition on the left avoids an unsigned subtraction. With five tool results, k takes 0 and
  // 1, and the last three stay whole.
  for (size_t k = 0; k + kWholeToolResults < tool_results.size(); ++k) {
    auto& content = messages[tool_results[k]].content;
    // Just the content changes; the message and its tool_call_id stay, so the call it answers
    // still has its result. The note is itself under 200 bytes, so a later pass leaves it alone.
    if (content && content->size() > kCompactAbove) content = std::string(kOmittedToolResult);
  }
}

Truncation default_truncate(std::string_view output) {
  size_t head_end = floor_char_boundary(output, std::min(output.size(), kHeadBytes));
  // Must come before the subtraction below, which would wrap around for an output shorter than the
  // tail.
  if (output.size() <= kTailBytes) return {std::string(output), ""};
  size_t tail_start = ceil_char_boundary(output, output.size() - kTailBytes);
  // Head and tail meet or overlap, so nothing would be left out. For 3000 ASCII bytes the head
  // ends at 1500 and the tail starts at 2500, and 1000 are omitted.
  if (head_end >= tail_start) return {std::string(output), ""};
  return {fmt::format("{}\n\n[... {} chars omitted ...]\n\n{}", output.substr(0, head_end), tail_start - head_end,
                      output.substr(tail_start)),
          ""};
}

Truncation smart_truncate(std::string_view output, std::string_view tool_name) {
  if (tool_name == "read_file" || tool_name == "run_python") {
    auto lines = split_lines(output);
    // The limit of 35 lies above the 30 lines kept, so head and tail cannot overlap and a cut
    // drops at least 6 lines: 36 lines become 20, the marker and 10.
    std::string kept = lines.size() <= kMaxWholeLines
                           ? std::string(output)
                           : fmt::format("{}\n\n... [{} lines omitted] ...\n\n{}", join(lines, 0, kHeadLines),
                                         lines.size() - kHeadLines - kTailLines,
                                         join(lines, lines.size() - kTailLines, lines.size()));
    // A script's lines can be as long as it likes: one line of 16 MiB is
    // still one line. (read_file's own limit keeps its lines short.)
    if (tool_name == "run_python" && kept.size() > kMaxKeptScriptBytes) return default_truncate(kept);
    return {std::move(kept), ""};
  }
  if (tool_name == "list_directory") {
    auto lines = split_lines(output);
    if (lines.size() <= kMaxWholeLines) return {std::string(output), ""};
    return {fmt::format("{}\n\n... [{} more entries] ...", join(lines, 0, kListedEntries), lines.size() - kListedEntries),
            fmt::format("Directory has {} entries.", lines.size())};
  }
  if (tool_name == "grep_files" || tool_name == "search_knowledge") {
    auto lines = split_lines(output);
    size_t cut = search_cut_point(lines);
    // Too few blocks to cut at, which does not mean the output is short, so it is cut by bytes and
    // the summary gives its line count.
    if (cut == 0) {
      return {default_truncate(output).text, fmt::format("Found results across {} lines.", lines.size())};
    }
    // Counts each line with text in the whole output, file headings included, hence the "~" in the
    // summary.
    auto matches = std::count_if(lines.begin(), lines.end(), [](std::string_view line) { return !line.empty(); });
    return {fmt::format("{}\n\n... [{} more lines with additional matches] ...", join(lines, 0, cut),
                        lines.size() - cut),
            fmt::format("Found ~{} matches.", matches)};
  }
  return default_truncate(output);
}

std::string size_in_kb(size_t bytes) { return fmt::format("{:.0f}", static_cast<double>(bytes) / 1024.0); }

std::string decay_tool_hint(std::string_view tool_name, std::string_view path, size_t size,
                            std::string_view summary) {
  // The trailing space belongs to the prefix, so an empty summary leaves no gap. With one, a grep
  // hint reads "Found ~12 matches. Full results in ..." followed by the path.
  std::string prefix = summary.empty() ? "" : std::string(summary) + " ";
  if (tool_name == "read_file") {
    return fmt::format("Full file content saved to {}. Use read_file to re-read specific sections.", path);
  }
  if (tool_name == "grep_files") return fmt::format("{}Full results in {}.", prefix, path);
  if (tool_name == "list_directory") return fmt::format("{}Full listing in {}.", prefix, path);
  if (tool_name == "search_knowledge") return fmt::format("{}Full search results in {}.", prefix, path);
  if (tool_name == "run_python") return fmt::format("Python output was {}KB. Full output in {}.", size_in_kb(size), path);
  if (tool_name == "fetch_url" || tool_name == "web_search") {
    return fmt::format("Fetched content was {}KB. Full content in {}.", size_in_kb(size), path);
  }
  return fmt::format("Large result ({}KB) saved to {}.", size_in_kb(size), path);
}

}  // namespace quirel
