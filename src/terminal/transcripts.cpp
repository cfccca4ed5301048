/*
 * Lists, reads and deletes transcript files in one folder, keeping no state between calls: each
 * call looks at the disk afresh. Listing walks the directory, unlinks expired files on the way,
 * fills an entry from each remaining file's attributes and leading lines, then sorts and cuts the
 * result. Reading and deleting start from a caller's filename, which must pass the name check and
 * exist before the file is touched. Text that is read is also checked as UTF-8 and stripped of
 * escape sequences before it is returned.
 */
#include "terminal/transcripts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "framework/clock.h"
#include "framework/files.h"
#include "framework/utf8.h"

namespace quirel {

namespace {

constexpr size_t kHeaderLines = 6;

bool valid_transcript_name(std::string_view name) {
  return name.size() > 3 && name.ends_with(".log") && all_alphanumeric_or(name, "-._");
}

Result<std::filesystem::path> existing_transcript(const std::filesystem::path& folder, std::string_view filename) {
  if (!valid_transcript_name(filename)) return fail("Invalid filename");
  auto path = folder / std::string(filename);
  struct stat attributes {};
  // Every stat failure, not just a missing file, is reported as not found.
  if (::stat(path.c_str(), &attributes) != 0) return fail("Log not found");
  return path;
}

void read_header(std::string_view text, TerminalLogEntry& entry) {
  struct Field {
    std::string_view prefix;
    std::string TerminalLogEntry::*target;
  };
  static constexpr Field kFields[] = {{"# session: ", &TerminalLogEntry::session_id},
                                      {"# started: ", &TerminalLogEntry::started},
                                      {"# provider: ", &TerminalLogEntry::provider},
                                      {"# cwd: ", &TerminalLogEntry::cwd}};
  // Only the leading lines are examined, so session output further down cannot pass for header
  // fields. If a prefix repeats within them, the later line wins; a field with no line stays
  // empty.
  for (size_t line_number = 0; line_number < kHeaderLines && !text.empty(); ++line_number) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (const auto& field : kFields) {
      if (line.starts_with(field.prefix)) entry.*field.target = std::string(line.substr(field.prefix.size()));
    }
    // The last line has no newline; npos + 1 wraps to 0, so going on would parse the same line
    // again.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

void to_json(OrderedJson& json, const TerminalLogEntry& entry) {
  json = OrderedJson{{"filename", entry.filename}, {"session_id", entry.session_id}, {"started", entry.started},
                     {"provider", entry.provider}, {"cwd", entry.cwd},             {"size_bytes", entry.size_bytes},
                     {"recovered", entry.recovered}};
}

std::vector<TerminalLogEntry> list_terminal_logs(const std::filesystem::path& folder) {
  std::vector<TerminalLogEntry> entries;
  std::error_code error;
  std::filesystem::directory_iterator listing(folder, error);
  if (error) return entries;
  // Taken once, so all files are aged against the same instant.
  auto noted = std::chrono::system_clock::now();
  for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto& path = it->path();
    if (path.extension() != ".log") continue;
    struct stat attributes {};
    if (::stat(path.c_str(), &attributes) != 0) continue;
    auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(attributes.st_mtim.tv_sec) +
                                                          std::chrono::nanoseconds(attributes.st_mtim.tv_nsec));
    // The cast drops fractions: an age of 259200.9 seconds counts as 259200 and is kept, while
    // 259201 is deleted. A modification time in the future never expires.
    if (modified < noted &&
        std::chrono::duration_cast<std::chrono::seconds>(noted - modified) > TRANSCRIPT_MAX_AGE) {
      ::unlink(path.c_str());
      continue;
    }
    TerminalLogEntry entry;
    entry.filename = utf8_lossy(path.filename().string());
    entry.size_bytes = static_cast<uint64_t>(attributes.st_size);
    auto contents = read_whole_file(path);
    // An unreadable or non-UTF-8 file is still listed, with blank header fields and recovered set.
    std::string text = contents && is_valid_utf8(*contents) ? std::move(contents).value() : std::string();
    entry.recovered = text.find("# closed:") == std::string::npos;
    read_header(text, entry);
    entries.push_back(std::move(entry));
  }
  // Start times compare as plain text, so entries without one sink to the end; ties keep directory
  // order. Sorting must precede the cut, which drops the tail.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TerminalLogEntry& a, const TerminalLogEntry& b) { return a.started > b.started; });
  if (entries.size() > TRANSCRIPT_LIST_LIMIT) entries.resize(TRANSCRIPT_LIST_LIMIT);
  return entries;
}

Result<std::string> read_terminal_log(const std::filesystem::path& folder, std::string_view filename) {
  auto path = existing_transcript(folder, filename);
  if (!path) return std::move(path).take_error();
  auto contents = read_whole_file(*path);
  if (!contents) return std::move(contents).take_error();
  if (!is_valid_utf8(*contents)) return fail("stream did not contain valid UTF-8");
  return strip_escape_sequences(std::move(contents).value());
}

Status delete_terminal_log(const std::filesystem::path& folder, std::string_view filename) {
  auto path = existing_transcript(folder, filename);
  if (!path) return std::move(path).take_error();
  // A file that vanishes after the stat check yields the system's text here.
  if (::unlink(path->c_str()) != 0) return fail(os_error_text(errno));
  return ok();
}

std::string strip_escape_sequences(std::string text) {
  constexpr char kEscape = '\x1b';
  // Compacted in place, run by run: a transcript may run to many megabytes.
  size_t kept = 0;
  // kept never exceeds from, so the forward copy cannot overwrite unread bytes. For "a", ESC,
  // "[31mb": "a" stays, from jumps to 6 past the "m", and "b" moves to index 1, giving "ab".
  for (size_t from = 0; from < text.size();) {
    size_t escape = std::min(text.find(kEscape, from), text.size());
    if (kept != from) std::copy(text.begin() + from, text.begin() + escape, text.begin() + kept);
    kept += escape - from;
    if (escape == text.size()) break;
    from = escape + 1;
    if (from < text.size() && text[from] == '[') {
      auto letter = std::find_if(text.begin() + from + 1, text.end(),
                                 [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
      from = letter == text.end() ? text.size() : static_cast<size_t>(letter - text.begin()) + 1;
    }
  }
  text.resize(kept);
  return text;
}

}  // namespace quirel
