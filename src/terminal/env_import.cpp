/*
 * Collects names and values from the process environment and from shell start-up files by matching
 * text, so nothing is executed. Each file is read whole, split into lines and matched with the
 * export parser; for functions, a header matcher and a brace counter decide which export lines
 * belong to which function. Names met twice in the files are settled by file order, the first one
 * winning. Variable lists are sorted at the end, while functions keep the order in which they were
 * found.
 */
#include "terminal/env_import.h"

#include <algorithm>
#include <set>

#include "framework/files.h"
#include "framework/utf8.h"

extern char** environ;

namespace quirel {

namespace {

// The order decides which value wins, and it differs between the two lists: a variable set in both
// .bashrc and .zshrc comes from .bashrc, a function defined in both from .zshrc.
const char* const kExportFiles[] = {".bashrc", ".zshrc", ".bash_profile", ".zprofile", ".profile"};
const char* const kFunctionFiles[] = {".zshrc", ".bashrc", ".bash_profile", ".zprofile", ".profile"};

// A missing file and one that is not UTF-8 look the same to the callers, which go on to the next
// file.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  auto contents = read_whole_file(path);
  if (!contents || !is_valid_utf8(*contents)) return std::nullopt;
  return std::move(contents).value();
}

// Function names may also hold "-", which variable names may not.
bool valid_function_name(std::string_view name) { return !name.empty() && all_alphanumeric_or(name, "_-"); }

// The function's name when the line opens one, in either header form.
std::optional<std::string> function_header(std::string_view line) {
  std::string trimmed = trim_white_space(line);
  if (trimmed.empty() || trimmed.starts_with('#')) return std::nullopt;
  constexpr std::string_view kKeyword = "function ";
  // Takes the longest valid start of the rest as the name, so "function dev {" and "function dev()
  // {" both give "dev".
  if (trimmed.starts_with(kKeyword)) {
    std::string rest = trim_white_space(std::string_view(trimmed).substr(kKeyword.size()));
    size_t end = 0;
    while (end < rest.size()) {
      // Steps by whole characters, as a single byte of a multi-byte letter would fail the name
      // test.
      size_t next = ceil_char_boundary(rest, end + 1);
      if (!valid_function_name(std::string_view(rest).substr(end, next - end))) break;
      end = next;
    }
    if (end == 0) return std::nullopt;
    return rest.substr(0, end);
  }
  // All the text before the parentheses must be a name: "dev () {" gives "dev", while "x=$(date)
  // foo()" gives nothing.
  size_t parens = trimmed.find("()");
  if (parens == std::string::npos) return std::nullopt;
  std::string name = trim_white_space(std::string_view(trimmed).substr(0, parens));
  if (!valid_function_name(name)) return std::nullopt;
  return name;
}

// The depth carries over from line to line, so one scan must be fed a function's lines in order.
// `opened` tells a body not yet begun from one just closed, as the depth is 0 in both cases.
struct BraceScan {
  int depth = 0;
  bool opened = false;

  // Scans one line; answers whether the function's closing brace is on it.
  // Quotes end with their line; "#" outside quotes ends the line.
  bool closes_on(std::string_view line) {
    bool single = false, double_quoted = false, escaped = false;
    for (char c : line) {
      if (escaped) {
        escaped = false;
      } else if (single) {
        single = c != '\'';
      } else if (double_quoted) {
        if (c == '\\') escaped = true;
        else if (c == '"') double_quoted = false;
      } else if (c == '\'') {
        single = true;
      } else if (c == '"') {
        double_quoted = true;
      } else if (c == '#') {
        return false;
      } else {
        if (c == '{') {
          ++depth;
          opened = true;
        } else if (c == '}') {
          --depth;
        }
        if (opened && depth == 0) return true;
      }
    }
    return false;
  }
};

}  // namespace

void to_json(OrderedJson& json, const ShellFunction& function) {
  // Pairs are written as two-element arrays, such as [["A","1"]], so their order and repeated
  // names survive, which object keys would not allow.
  OrderedJson pairs = OrderedJson::array();
  for (const auto& [name, value] : function.env_vars) pairs.push_back(OrderedJson::array({name, value}));
  json = OrderedJson{{"name", function.name}, {"env_vars", std::move(pairs)}};
}

bool valid_variable_name(std::string_view name) { return !name.empty() && all_alphanumeric_or(name, "_"); }

std::optional<VariablePair> parse_export_line(std::string_view line) {
  std::string trimmed = trim_white_space(line);
  constexpr std::string_view kExport = "export ";
  if (!trimmed.starts_with(kExport)) return std::nullopt;
  std::string rest = trim_white_space(std::string_view(trimmed).substr(kExport.size()));
  // Only the first "=" splits, so "export URL=a=b" gives URL the value "a=b".
  size_t equals = rest.find('=');
  if (equals == std::string::npos) return std::nullopt;
  std::string name = trim_white_space(std::string_view(rest).substr(0, equals));
  std::string value = trim_white_space(std::string_view(rest).substr(equals + 1));
  // The length test keeps a lone quote from matching itself, which would make the length below
  // wrap around. A value of two quotes becomes empty.
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  // Also refuses options: in "export -x A=1" the name would be "-x A".
  if (!valid_variable_name(name)) return std::nullopt;
  return VariablePair{std::move(name), std::move(value)};
}

void sort_by_lower_name(std::vector<VariablePair>& pairs) {
  std::vector<std::pair<std::string, VariablePair>> keyed;
  keyed.reserve(pairs.size());
  // std::move is only a cast here: the lower-cased key is made before the pair is really moved.
  // Keys are built once, not at each comparison, and the stable sort keeps "Path" and "PATH" in
  // the order they came.
  for (auto& pair : pairs) keyed.emplace_back(lower_case(pair.first), std::move(pair));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  pairs.clear();
  for (auto& entry : keyed) pairs.push_back(std::move(entry.second));
}

std::vector<VariablePair> system_env_vars() {
  std::vector<VariablePair> pairs;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    size_t equals = text.find('=');
    // An entry with an empty value, such as "A=", is kept; only an empty name or a missing "="
    // drops it.
    if (equals == 0 || equals == std::string_view::npos || !is_valid_utf8(text)) continue;
    pairs.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  sort_by_lower_name(pairs);
  return pairs;
}

std::vector<VariablePair> shell_env_vars(const std::filesystem::path& home) {
  std::vector<VariablePair> pairs;
  // Joined to an empty home, the file names would be relative and read from the working folder.
  if (home.empty()) return pairs;
  std::set<std::string> seen;
  for (const char* file : kExportFiles) {
    auto text = read_text_file(home / file);
    if (!text) continue;
    for (auto line : split_lines(*text)) {
      auto pair = parse_export_line(line);
      if (pair && seen.insert(pair->first).second) pairs.push_back(std::move(*pair));
    }
  }
  sort_by_lower_name(pairs);
  return pairs;
}

std::vector<ShellFunction> scan_shell_functions(std::string_view text) {
  std::vector<ShellFunction> found;
  auto lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = function_header(lines[i]);
    if (!name) continue;
    ShellFunction function{std::move(*name), {}};
    BraceScan braces;
    // A body that never closes runs to the end of the text. The subtraction cannot wrap, as the
    // loop is not entered without lines.
    size_t last = lines.size() - 1;
    for (size_t j = i; j < lines.size(); ++j) {
      if (braces.closes_on(lines[j])) {
        last = j;
        break;
      }
      // Exports count at any depth inside the body, so those in an "if" or a nested block are
      // taken too. The closing line itself is not searched.
      if (braces.opened && braces.depth > 0) {
        if (auto pair = parse_export_line(lines[j])) function.env_vars.push_back(std::move(*pair));
      }
    }
    if (!function.env_vars.empty()) found.push_back(std::move(function));
    i = last;
  }
  return found;
}

std::vector<ShellFunction> shell_functions(const std::filesystem::path& home) {
  std::vector<ShellFunction> answered;
  if (home.empty()) return answered;
  std::set<std::string> seen;
  for (const char* file : kFunctionFiles) {
    auto text = read_text_file(home / file);
    if (!text) continue;
    for (auto& function : scan_shell_functions(*text)) {
      // Functions without exports were dropped by the scan, so they do not claim their name, and a
      // later one of that name can still be taken.
      if (seen.insert(function.name).second) answered.push_back(std::move(function));
    }
  }
  return answered;
}

}  // namespace quirel
