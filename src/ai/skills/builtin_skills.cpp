/*
 * Describes the built-in skills in a constant table and wraps each row in an object that answers
 * the Skill interface from it. Registration follows the table from top to bottom, and that order
 * settles ties between equal priorities. Activation is a plain substring search in the lower-cased
 * message, so a row with no keywords never activates itself. The wrappers refer to the rows
 * without copying them, which works because the table lives as long as the process.
 */
#include "ai/skills/builtin_skills.h"

#include <algorithm>
#include <vector>

#include "framework/utf8.h"

namespace quirel {
namespace {

// The rows are filled by position, so a field added or moved here must be added or moved in every
// row as well.
struct SkillSpec {
  std::string_view id;
  std::string_view display_name;
  std::string_view description;
  uint32_t priority;
  uint32_t max_iterations;
  uint32_t token_budget;
  ToolFilter::Mode filter_mode;
  // Tool names for the Only mode; the rows with mode All leave the list empty.
  std::vector<std::string_view> filter_names;
  // Must be written in lower case: the message is lower-cased before the search but the keywords
  // are not, so "Debug" would never match.
  std::vector<std::string_view> keywords;
  // Activates the skill, when no keyword did, only while a folder is open.
  std::string_view folder_keyword;
  std::string_view prompt;
};

// Row order matters where priorities are equal. "debug this batch" activates both file_processing
// and code_analysis at priority 5, and file_processing wins because it is registered first. Adding
// "research" to the message brings in deep_research, whose 10 beats both.
const SkillSpec kSkills[] = {
    {"default", "Default", "General-purpose assistant", 0, 20, 4096, ToolFilter::Mode::All, {}, {}, "", ""},
    {"deep_research",
     "Deep Research",
     "In-depth research and analysis with multi-source verification",
     10,
     30,
     8192,
     ToolFilter::Mode::All,
     {},
     {"帮我研究", "深入分析", "调研", "research", "investigate", "深度分析", "详细分析", "全面分析",
      "comprehensive analysis", "deep dive", "in-depth", "thoroughly"},
     "",
     "You are in Deep Research mode. Follow this methodology:\n"
     "1. SEARCH FIRST: Always start with web_search to understand the landscape and find authoritative sources\n"
     "2. MULTI-SOURCE: Cross-reference at least 2-3 sources before drawing conclusions\n"
     "3. READ DEEPLY: Use fetch_url to read full articles, not just search snippets\n"
     "4. LOCAL CONTEXT: Use search_knowledge and read_file to connect findings with local project context\n"
     "5. STRUCTURED OUTPUT: Present findings in a clear report format with sections, evidence, and conclusions\n"
     "6. CITE SOURCES: Always reference where information came from"},
    {"file_processing",
     "File Processing",
     "Batch file operations, format conversion, and data extraction",
     5,
     15,
     4096,
     ToolFilter::Mode::Only,
     {"read_file", "write_file", "edit_file", "run_python", "open_file", "list_directory", "search_files",
      "file_info", "diff_files"},
     {"转换", "convert", "批量", "batch", "transform", "格式转换", "file format", "extract data", "提取",
      "merge files", "合并文件", "split file", "拆分"},
     "处理",
     "You are in File Processing mode. Focus on efficient file operations:\n"
     "1. UNDERSTAND FORMAT: Read a sample of the input file first to understand its structure\n"
     "2. PLAN STEPS: Break complex conversions into clear steps\n"
     "3. USE PYTHON: For data transformations, use run_python with pandas/openpyxl\n"
     "4. WRITE OUTPUT: Save results with write_file, then open_file to show the user\n"
     "5. VERIFY: Read back a sample of the output to confirm correctness\n"
     "6. REPORT: Summarize what was processed (file count, rows, any errors)"},
    {"code_analysis",
     "Code Analysis",
     "Code understanding, analysis, and modification",
     5,
     20,
     4096,
     ToolFilter::Mode::All,
     {},
     {"这段代码", "分析代码", "代码分析", "analyze code", "code review", "debug", "调试", "重构", "refactor",
      "explain code", "解释代码", "find bug", "找bug", "fix bug", "修复"},
     "",
     "You are in Code Analysis mode. Follow this approach:\n"
     "1. SEARCH FIRST: Use search_knowledge and grep_files to find relevant code\n"
     "2. READ CONTEXT: Read related files to understand the full picture\n"
     "3. ANALYZE: Look for patterns, bugs, performance issues, and security concerns\n"
     "4. SUGGEST: Provide specific, actionable improvements with code examples\n"
     "5. MODIFY: Use edit_file for precise changes, or write_file for new files\n"
     "6. VERIFY: Use run_shell or run_python to run tests after changes"},
};

class BuiltinSkill final : public Skill {
 public:
  // Keeps a reference, so the spec must outlive the skill; passing a temporary would leave it
  // dangling.
  explicit BuiltinSkill(const SkillSpec& spec) : spec_(spec) {}

  std::string id() const override { return std::string(spec_.id); }
  std::string display_name() const override { return std::string(spec_.display_name); }
  std::string description() const override { return std::string(spec_.description); }
  uint32_t priority() const override { return spec_.priority; }
  std::string system_prompt() const override { return std::string(spec_.prompt); }
  uint32_t max_iterations() const override { return spec_.max_iterations; }
  uint32_t token_budget() const override { return spec_.token_budget; }

  // Copies the names into owned strings, so the filter does not depend on the table's views.
  ToolFilter tool_filter() const override {
    return ToolFilter{spec_.filter_mode, std::vector<std::string>(spec_.filter_names.begin(), spec_.filter_names.end())};
  }

  // The current skill's id is ignored, so a skill does not stay on by itself: each message has to
  // activate it again.
  bool should_activate(std::string_view message, bool has_cwd, std::string_view) const override {
    // With nothing to look for, the message need not be lower-cased.
    if (spec_.keywords.empty() && spec_.folder_keyword.empty()) return false;
    std::string lowered = lower_case(message);
    // There are no word boundaries: "converter" matches "convert". This also lets the Chinese
    // keywords match inside running text, which has no spaces between words.
    auto contains = [&](std::string_view keyword) { return lowered.find(keyword) != std::string::npos; };
    if (std::any_of(spec_.keywords.begin(), spec_.keywords.end(), contains)) return true;
    // The weaker keyword counts only with an open folder: "处理" alone turns on file_processing
    // there, but without a folder the message needs one of the full keywords.
    return has_cwd && !spec_.folder_keyword.empty() && contains(spec_.folder_keyword);
  }

 private:
  const SkillSpec& spec_;
};

}  // namespace

void register_builtin_skills(SkillRegistry& registry) {
  // The ids in the table are all different, so no row replaces another; a second call on the same
  // registry would replace each skill in place and not add duplicates.
  for (const auto& spec : kSkills) registry.register_skill(std::make_shared<BuiltinSkill>(spec));
}

}  // namespace quirel
