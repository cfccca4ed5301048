/*
 * Turns the text that git commands print into records, and those records into JSON. Each parser is
 * a single pass that keeps the input order and skips records that do not have the expected shape
 * instead of reporting an error. Line-based status output needs the most work, because paths may
 * be quoted and renames carry two names; the path helpers consume a shared view from the front, so
 * each continues where the previous one stopped. The zero-separated form goes without unquoting
 * and returns names as raw bytes.
 */
#include "git/git_records.h"

#include <algorithm>
#include <sstream>

#include "framework/utf8.h"

namespace quirel {
namespace {

// Lines end at "\n"; one "\r" before it goes too.
std::vector<std::string_view> output_lines(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    auto end = output.find('\n');
    auto line = output.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return lines;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// A C-style quoted name at the start of `field` (which begins with '"'):
// the bytes it stands for, and `field` moved past the closing quote. An
// unfinished quote keeps what was read.
std::string unquote(std::string_view& field) {
  std::string bytes;
  size_t at = 1;
  while (at < field.size() && field[at] != '"') {
    char c = field[at++];
    // A backslash with nothing after it is kept as an ordinary byte.
    if (c != '\\' || at == field.size()) {
      bytes += c;
      continue;
    }
    char escape = field[at++];
    switch (escape) {
      case 'a': bytes += '\a'; break;
      case 'b': bytes += '\b'; break;
      case 't': bytes += '\t'; break;
      case 'n': bytes += '\n'; break;
      case 'v': bytes += '\v'; break;
      case 'f': bytes += '\f'; break;
      case 'r': bytes += '\r'; break;
      default:
        if (is_octal(escape) && at + 1 < field.size() && is_octal(field[at]) && is_octal(field[at + 1])) {
          // Three octal digits give one byte, not one character: \303 is 3 * 64 + 0 * 8 + 3 = 195,
          // and \303\251 together form "é".
          bytes += static_cast<char>(((escape - '0') << 6) | ((field[at] - '0') << 3) | (field[at + 1] - '0'));
          at += 2;
        } else {
          bytes += escape;  // \\ and \" stand for themselves
        }
    }
  }
  // Without a closing quote `at` equals the size, and the minimum keeps the removal within the
  // view.
  field.remove_prefix(std::min(at + 1, field.size()));
  return bytes;
}

// One path of the field, quoted or not; `field` moves past it. An unquoted
// path of a rename ends at " -> ".
std::string take_path(std::string_view& field, bool renamed) {
  // UTF-8 repair must wait until unquoting is done, since the bytes of one character may come from
  // separate escapes.
  if (field.starts_with('"')) return utf8_lossy(unquote(field));
  auto end = renamed ? field.find(" -> ") : std::string_view::npos;
  std::string path(field.substr(0, end));
  field.remove_prefix(end == std::string_view::npos ? field.size() : end);
  return utf8_lossy(path);
}

// For a rename the new name wins: "old -> new" gives "new". If no arrow follows the first path,
// that path is the result.
std::string entry_path(std::string_view field, bool renamed) {
  std::string path = take_path(field, renamed);
  if (renamed && field.starts_with(" -> ")) {
    field.remove_prefix(4);
    path = take_path(field, false);
  }
  return path;
}

}  // namespace

void to_json(OrderedJson& json, const GitFileStatus& file) {
  json = OrderedJson{{"path", file.path}, {"status", file.status}, {"staged", file.staged}};
}

void to_json(OrderedJson& json, const GitStatusResult& status) {
  json = OrderedJson{{"is_repo", status.is_repo}, {"branch", status.branch}, {"files", status.files}};
}

void to_json(OrderedJson& json, const GitLogEntry& entry) {
  json = OrderedJson{{"hash", entry.hash}, {"message", entry.message}, {"author", entry.author}, {"date", entry.date}};
}

void to_json(OrderedJson& json, const GitRemoteInfo& remote) {
  json = OrderedJson{{"name", remote.name}, {"url", remote.url}};
}

namespace {

// Both columns of an unmerged entry tell one state of the merge, not a
// staged and an unstaged change.
bool unmerged(char index, char work_tree) {
  return index == 'U' || work_tree == 'U' || (index == 'A' && work_tree == 'A') || (index == 'D' && work_tree == 'D');
}

}  // namespace

std::vector<GitFileStatus> parse_porcelain_status(std::string_view output) {
  std::vector<GitFileStatus> files;
  for (auto line : output_lines(output)) {
    // Two status columns, a blank and at least one byte of path make four.
    if (line.size() < 4) continue;
    char index = line[0];
    char work_tree = line[1];
    // Tested before the columns are read separately, so "AA a.c" becomes one "U" record and not
    // two additions.
    if (unmerged(index, work_tree)) {
      files.push_back({entry_path(line.substr(3), false), "U", false});
      continue;
    }
    bool renamed = index == 'R' || index == 'C' || work_tree == 'R' || work_tree == 'C';
    std::string path = entry_path(line.substr(3), renamed);
    if (index != '?' && index != ' ') files.push_back({path, std::string(1, index), true});
    if (work_tree != ' ') files.push_back({path, std::string(1, work_tree), false});
  }
  return files;
}

// Both names of a rename or copy are returned, the new one first, as the old one follows in an
// entry of its own.
std::vector<std::string> porcelain_z_paths(std::string_view output) {
  std::vector<std::string> paths;
  bool old_path_follows = false;
  while (!output.empty()) {
    auto end = output.find('\0');
    auto entry = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    // The old name has no status columns, so it is taken before the length test, which would drop
    // a short name such as "a".
    if (old_path_follows) {
      paths.emplace_back(entry);
      old_path_follows = false;
      continue;
    }
    if (entry.size() < 4) continue;
    old_path_follows = entry[0] == 'R' || entry[0] == 'C' || entry[1] == 'R' || entry[1] == 'C';
    paths.emplace_back(entry.substr(3));
  }
  return paths;
}

std::vector<std::string> filter_driver_names(std::string_view output) {
  std::vector<std::string> names;
  for (auto line : output_lines(output)) {
    // filter.<driver>.<key>, where the driver's name may hold dots.
    auto last_dot = line.rfind('.');
    // The prefix takes 7 bytes, so a last dot at 7 or before leaves no driver name. In
    // "filter.lfs.clean" it is at 10, and 3 bytes from 7 give "lfs".
    if (!line.starts_with("filter.") || last_dot == std::string_view::npos || last_dot <= 7) continue;
    std::string name(line.substr(7, last_dot - 7));
    // A driver with several keys appears on several lines but is listed once, at its first place.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

std::vector<GitLogEntry> parse_log(std::string_view output) {
  std::vector<GitLogEntry> entries;
  for (auto line : output_lines(output)) {
    // Exactly three bars separate four fields, so the searches below all succeed; a line with any
    // other number is skipped.
    if (std::count(line.begin(), line.end(), '|') != 3) continue;
    auto first = line.find('|');
    auto second = line.find('|', first + 1);
    auto third = line.find('|', second + 1);
    entries.push_back({std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1)),
                       std::string(line.substr(second + 1, third - second - 1)), std::string(line.substr(third + 1))});
  }
  return entries;
}

std::vector<GitRemoteInfo> parse_remotes(std::string_view output) {
  std::vector<GitRemoteInfo> remotes;
  for (auto line : output_lines(output)) {
    std::istringstream words{std::string(line)};
    GitRemoteInfo remote;
    // Just the first two words count, and whatever follows them on the line is ignored. A line
    // with fewer is skipped.
    if (!(words >> remote.name >> remote.url)) continue;
    // When a name comes again, as with separate fetch and push lines, the first address stays.
    bool listed = std::any_of(remotes.begin(), remotes.end(), [&](const auto& seen) { return seen.name == remote.name; });
    if (!listed) remotes.push_back(std::move(remote));
  }
  return remotes;
}

}  // namespace quirel
