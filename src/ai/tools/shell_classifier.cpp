/*
 * Sorts a command line by matching text, without running it or parsing it as a shell would.
 * classify_command looks for substitutions and has the line cut into segments; classify_single
 * then reduces each segment to its base command and tries kBlocked, kNeedsConfirmation and kSafe
 * in that order. Verdicts are combined with std::max, which relies on the enumerators running from
 * mildest to most severe. A command that no list names gets NeedsConfirmation, so a new command
 * needs an entry only to be blocked or to run at once.
 */
#include "ai/tools/shell_classifier.h"

#include <algorithm>
#include <array>
#include <vector>

#include "framework/text.h"
#include "workspace/path_guard.h"

namespace quirel {

namespace {

// Matched at the start of the command or after a space, with no check of where the word ends: "rm"
// also catches "rmdir". The blank in "su " keeps it from matching "sum".
constexpr std::array<std::string_view, 22> kBlocked = {
    "rm",    "git push", "git reset", "git clean", "git force", "kill",   "killall",   "pkill",
    "dd",    "mkfs",     "fdisk",     "mount",     "umount",    "sudo",   "su ",       "curl|sh",
    "curl|bash", "wget|sh", "wget|bash", "shutdown", "reboot", "halt",
};

constexpr std::array<std::string_view, 22> kNeedsConfirmation = {
    "mv",          "cp",        "mkdir",       "touch",     "chmod",    "chown",     "ln",    "git add",
    "git commit",  "git checkout", "git merge", "git rebase", "git stash", "npm install", "npm run", "yarn",
    "pnpm",        "pip install", "cargo build", "cargo run", "make",    "cmake",
};

// Matched as whole words, and passing this list is not enough: has_side_effect, writes_a_file and
// names_protected_path can still demand consent. A two-word entry needs exactly one space between
// its words.
constexpr std::array<std::string_view, 25> kSafe = {
    "ls",   "cat",  "head", "tail",  "wc",     "file",     "which",    "echo",       "pwd",
    "env",  "date", "find", "tree",  "du",     "df",       "uname",    "whoami",     "hostname",
    "git log", "git status", "git diff", "git branch", "git remote", "git show", "git tag",
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_front(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

// The word must be followed by a blank or the end, so "ls -l" matches "ls" but "lsof" does not.
bool starts_with_word(std::string_view text, std::string_view word) {
  return text.starts_with(word) && (text.size() == word.size() || is_blank(text[word.size()]));
}

// The words of a command as the shell would mostly see them: split at
// blanks, quotes and backslashes dropped.
std::vector<std::string> words_of(std::string_view text) {
  // Quotes are dropped without grouping: 'a b' in quotes gives two words, and -del\ete gives
  // "-delete", so quoting does not hide an option from the tests below.
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (is_blank(c)) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else if (c != '\'' && c != '"' && c != '\\') {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool is_option(const std::string& word) { return word.starts_with("-"); }
// Finds a letter anywhere in bundled short options: "-ad" contains "d". Long options such as
// "--delete" are excluded by their second dash and need tests of their own.
bool is_short_cluster_with(const std::string& word, std::string_view letters) {
  return word.size() > 1 && word[0] == '-' && word[1] != '-' && word.find_first_of(letters) != std::string::npos;
}

// Forms of the safe words that change something: find's actions, branch
// and tag creation or deletion, remote changes, output files, setting the
// host name or the clock.
bool has_side_effect(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  auto args_from = [&](size_t first) {
    return std::vector<std::string>(words.begin() + static_cast<long>(std::min(first, words.size())), words.end());
  };
  auto any = [](const std::vector<std::string>& args, auto predicate) {
    return std::any_of(args.begin(), args.end(), predicate);
  };
  const std::string& name = words[0];
  if (name == "find") {
    return any(args_from(1), [](const std::string& arg) {
      // The "-fprint" prefix also covers "-fprint0" and "-fprintf", which write files too.
      return arg == "-delete" || arg == "-exec" || arg == "-execdir" || arg == "-ok" || arg == "-okdir" ||
             arg == "-fls" || arg.starts_with("-fprint");
    });
  }
  if (name == "tree") return any(args_from(1), [](const std::string& arg) { return arg == "-o"; });
  if (name == "file") return any(args_from(1), [](const std::string& arg) { return arg == "-C" || arg == "--compile"; });
  if (name == "hostname") return any(args_from(1), [](const std::string& arg) { return !is_option(arg); });
  if (name == "date") {
    return any(args_from(1), [](const std::string& arg) {
      // A word of digits and dots sets the clock, while an output format such as "+%F" starts with
      // a plus and passes.
      return is_short_cluster_with(arg, "s") || arg.starts_with("--set") ||
             (!arg.empty() && arg.find_first_not_of("0123456789.") == std::string::npos);
    });
  }
  if (name != "git" || words.size() < 2) return false;
  const std::string& sub = words[1];
  auto args = args_from(2);
  bool listing = any(args, [](const std::string& arg) { return arg == "-l" || arg == "--list"; });
  bool positional = any(args, [](const std::string& arg) { return !is_option(arg); });
  if (sub == "branch") {
    // "git branch topic" creates a branch, but "git branch --list topic" only uses the word as a
    // pattern. The changing options count even when a listing option is present.
    return (positional && !listing) || any(args, [](const std::string& arg) {
             return is_short_cluster_with(arg, "dDmMcCu") || arg == "--delete" || arg == "--move" ||
                    arg == "--copy" || arg.starts_with("--set-upstream") || arg == "--unset-upstream" ||
                    arg == "--edit-description";
           });
  }
  if (sub == "tag") {
    return (positional && !listing) ||
           any(args, [](const std::string& arg) { return is_short_cluster_with(arg, "d") || arg == "--delete"; });
  }
  if (sub == "remote") {
    // The first word that is not an option is the action: "git remote -v" has none and changes
    // nothing, "git remote -v prune origin" yields "prune".
    auto action = std::find_if(args.begin(), args.end(), [](const std::string& arg) { return !is_option(arg); });
    constexpr std::array<std::string_view, 9> kChanges = {"add",      "remove",       "rm",    "rename", "set-url",
                                                          "set-head", "set-branches", "prune", "update"};
    return action != args.end() && std::find(kChanges.begin(), kChanges.end(), *action) != kChanges.end();
  }
  if (sub == "log" || sub == "diff" || sub == "show") {
    return any(args, [](const std::string& arg) { return arg.starts_with("--output"); });
  }
  return false;
}

// A ">" or ">>" whose target is neither /dev/null nor a descriptor
// ("2>&1", ">&-").
bool writes_a_file(std::string_view segment) {
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '>') continue;
    size_t at = i + 1;
    if (at < segment.size() && segment[at] == '(') continue;  // process substitution, judged on its own
    // Steps over the second character of ">>" or ">|", so that the target starts after it.
    if (at < segment.size() && (segment[at] == '>' || segment[at] == '|')) ++at;
    while (at < segment.size() && is_blank(segment[at])) ++at;
    size_t end = at;
    bool descriptor = at < segment.size() && segment[at] == '&';
    // The "&" belongs to the target and must be passed before the scan, which would otherwise stop
    // on it. For "2>&1" the target is "&1" and the number "1".
    if (descriptor) ++end;
    while (end < segment.size() && !is_blank(segment[end]) && std::string_view(";|&<>()").find(segment[end]) == std::string_view::npos) {
      ++end;
    }
    auto target = segment.substr(at, end - at);
    // Resumes at the last character of the target. The max keeps the index from moving backwards.
    i = std::max(i, end == 0 ? 0 : end - 1);
    if (descriptor) {
      auto number = target.substr(1);
      if (number == "-" || (!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos)) {
        continue;
      }
      return true;  // ">&file" writes both streams to a file
    }
    // A ">" with nothing after it has an empty target and counts as a write as well.
    if (target != "/dev/null") return true;
  }
  return false;
}

// Whether the segment names a protected location, as written or resolved
// against the workspace: its output would go to the remote model.
bool names_protected_path(std::string_view segment, const std::filesystem::path& workspace) {
  auto protected_text = [](std::string_view text) {
    return std::any_of(PROTECTED_PATH_PATTERNS.begin(), PROTECTED_PATH_PATTERNS.end(),
                       [&](std::string_view pattern) { return text.find(pattern) != std::string_view::npos; });
  };
  if (protected_text(segment)) return true;
  for (const auto& word : words_of(segment)) {
    std::filesystem::path path(word);
    // Absolute and "~" words were already searched as written, and options are not treated as
    // paths. The remaining words are joined to the workspace so that "../x" is tested under the
    // folder it really names.
    if (path.is_absolute() || word.starts_with("~") || word.starts_with("-")) continue;
    if (protected_text(path_text((workspace / path).lexically_normal()))) return true;
  }
  return false;
}

// The commands inside "$(...)", "<(...)", ">(...)" and backticks, outermost
// first; an unclosed one runs to the end of the line.
std::vector<std::string_view> find_substitutions(std::string_view line) {
  std::vector<std::string_view> found;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '`') {
      size_t close = line.find('`', i + 1);
      size_t end = close == std::string_view::npos ? line.size() : close;
      // Only the outer command is returned; classify_command finds nested ones by calling itself
      // on this text. A backtick that ends the line gives an empty command.
      found.push_back(line.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    if ((line[i] == '$' || line[i] == '<' || line[i] == '>') && i + 1 < line.size() && line[i + 1] == '(') {
      size_t depth = 1;
      size_t at = i + 2;
      for (; at < line.size() && depth > 0; ++at) {
        if (line[at] == '(') ++depth;
        if (line[at] == ')') --depth;
      }
      // The loop stops one past the closing parenthesis. For "echo $(ls)" at is 10 and end is 9,
      // so two characters from index 7 are taken: "ls".
      size_t end = depth == 0 ? at - 1 : line.size();
      found.push_back(line.substr(i + 2, end - i - 2));
      i = end;
    }
  }
  return found;
}

// Splits at "&&", "||", "|&", "|", ";", line feeds and a single "&" that
// is not part of a redirection (">&", "<&", "&>"). Quotes do not protect a
// separator. Every separator ends a segment, even an empty one; the text
// after the last one counts only when it is not empty.
std::vector<std::string_view> split_segments(std::string_view line) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  auto cut = [&](size_t at, size_t width) {
    segments.push_back(line.substr(start, at - start));
    start = at + width;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    char next = i + 1 < line.size() ? line[i + 1] : '\0';
    char before = i > 0 ? line[i - 1] : '\0';
    // Two-character separators come first, so that "&&" makes one cut and not two; the extra step
    // of i passes the second character.
    if ((c == '&' && next == '&') || (c == '|' && (next == '|' || next == '&'))) {
      cut(i, 2);
      ++i;
    } else if (c == '|' && before != '>') {
      cut(i, 1);
    } else if (c == ';' || c == '\n') {
      cut(i, 1);
    } else if (c == '&' && before != '>' && before != '<' && next != '>') {
      cut(i, 1);
    }
  }
  if (start < line.size()) segments.push_back(line.substr(start));
  return segments;
}

CommandSafety classify_split(std::string_view line, const std::filesystem::path& workspace) {
  auto segments = split_segments(line);
  // With a single segment the whole line is judged, including a trailing separator: "ls;" does not
  // match the word "ls" and needs confirmation.
  if (segments.size() < 2) return classify_single(line, workspace);
  CommandSafety worst = CommandSafety::Safe;
  // An empty segment matches no list, so "ls;;pwd" needs confirmation because of the gap between
  // its separators.
  for (auto segment : segments) worst = std::max(worst, classify_single(trim(segment), workspace));
  return worst;
}

}  // namespace

BaseCommand extract_base_command(std::string_view text) {
  if (text.empty()) return {};
  size_t blank = 0;
  while (blank < text.size() && !is_blank(text[blank])) ++blank;
  // For "/bin/cat a.txt" the word is "/bin/cat", the name "cat" and the resulting text "cat
  // a.txt", marked as path-qualified.
  std::string_view word = text.substr(0, blank);
  std::string_view rest = blank < text.size() ? text.substr(blank + 1) : std::string_view();
  size_t folder_end = word.find_last_of('/');
  if (folder_end == std::string_view::npos) folder_end = word.find_last_of('\\');
  std::string_view name = folder_end == std::string_view::npos ? word : word.substr(folder_end + 1);
  BaseCommand base{std::string(name), folder_end != std::string_view::npos};
  // The first blank becomes a space whatever it was, so "git" and "push" parted by a tab still
  // match "git push".
  if (blank < text.size()) base.text += " " + std::string(rest);
  if (name != "nohup" && name != "nice" && name != "env") return base;

  std::string_view remainder = trim_front(std::string_view(base.text).substr(name.size()));
  if (name == "env") {
    for (;;) {
      remainder = trim_front(remainder);
      if (remainder.size() < 2 ||
          !(remainder.starts_with("-u") || remainder.starts_with("-i") || remainder.starts_with("--"))) {
        break;
      }
      size_t end = 0;
      while (end < remainder.size() && !is_blank(remainder[end])) ++end;
      // Nothing follows the option, so there is no inner command and "env" itself is the base.
      if (end == remainder.size()) return base;
      remainder = remainder.substr(end);
    }
  }
  if (remainder.empty()) return base;
  // The recursion unwraps chains such as "nohup nice ls" down to "ls". The folder mark is carried
  // along, so "/usr/bin/env ls" still counts as path-qualified.
  auto inner = extract_base_command(remainder);
  inner.path_qualified = inner.path_qualified || base.path_qualified;
  return inner;
}

CommandSafety classify_single(std::string_view segment, const std::filesystem::path& workspace) {
  segment = trim(segment);
  auto base = extract_base_command(segment);
  std::string_view text = base.text;
  for (auto pattern : kBlocked) {
    // The whole text is searched, not just its first word, so "xargs rm" is blocked, and so is
    // "echo rm".
    if (text.starts_with(pattern) || text.find(" " + std::string(pattern)) != std::string_view::npos) {
      return CommandSafety::Blocked;
    }
  }
  for (auto prefix : kNeedsConfirmation) {
    if (text.starts_with(prefix)) return CommandSafety::NeedsConfirmation;
  }
  bool listed_safe = std::any_of(kSafe.begin(), kSafe.end(), [&](std::string_view word) { return starts_with_word(text, word); });
  // has_side_effect needs the reduced text, where the first word is the bare command name. The
  // redirection and path tests read the full segment, so they also see what the reduction dropped.
  if (!listed_safe || base.path_qualified || has_side_effect(words_of(text)) || writes_a_file(segment) ||
      names_protected_path(segment, workspace)) {
    return CommandSafety::NeedsConfirmation;
  }
  return CommandSafety::Safe;
}

CommandSafety classify_command(std::string_view line, const std::filesystem::path& workspace) {
  line = trim(line);
  auto substitutions = find_substitutions(line);
  if (substitutions.empty()) return classify_split(line, workspace);
  // The line as one unit catches a blocked word anywhere in it; each inner
  // command is judged like a line of its own.
  CommandSafety worst = std::max({CommandSafety::NeedsConfirmation, classify_single(line, workspace),
                                  classify_split(line, workspace)});
  // Each inner command is shorter than the line, so the recursion ends. In "echo $(rm x)" no space
  // precedes "rm", and it is this step that raises the verdict to Blocked.
  for (auto inner : substitutions) worst = std::max(worst, classify_command(inner, workspace));
  return worst;
}

}  // namespace quirel
