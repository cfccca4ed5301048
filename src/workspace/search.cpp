/*
 * Walks a folder tree on the calling thread and collects matching names or lines into one list.
 * Both public functions answer a blank query first, resolve the folder, then start a Walk at depth
 * 0. Walk recurses through for_each_visible_entry, which reads one folder and passes its entries
 * to a lambda that tests them and descends into folders. All levels share results_, and full() is
 * asked again before each folder, entry and line, so the whole recursion unwinds once the list is
 * full.
 */
#include "workspace/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "framework/text.h"
#include "framework/utf8.h"
#include "workspace/path_guard.h"

namespace quirel {
namespace {

constexpr size_t kReadBuffer = 8192;
constexpr size_t kBinaryProbe = 512;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

enum class EntryKind { Folder, File, Other };

// The path keeps the raw bytes of the name, which are what opens the file. The other two strings
// pass through utf8_lossy, so a reported path need not open an entry whose name is not UTF-8.
struct Entry {
  std::string path;      // for opening
  std::string relative;  // as reported
  std::string name;      // as text
  EntryKind kind;
};

// Calls `visit` for each entry of the folder that is neither a link nor
// hidden, in the order the folder is read. An unreadable folder has none.
void for_each_visible_entry(const std::string& folder, const std::string& relative_prefix, ProtectedPaths protected_paths,
                            const std::function<void(const Entry&)>& visit, const std::function<bool()>& full) {
  DIR* handle = ::opendir(folder.c_str());
  if (handle == nullptr) return;
  while (const dirent* item = ::readdir(handle)) {
    // The handle stays open while visit recurses, so a walk holds up to nine folders open at once
    // (depths 0 to 8).
    if (full()) break;
    // Hidden names (".", ".." and every other leading dot) are skipped.
    if (item->d_name[0] == '.') continue;
    unsigned char type = item->d_type;
    // Some file systems do not fill in d_type. The entry is then looked up without following
    // links, so that a link is still seen as one. If that fails it ends as Other: its name can
    // match, but it is neither entered nor read.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(handle), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
      }
    }
    if (type == DT_LNK) continue;
    Entry entry;
    entry.path = folder.ends_with('/') ? folder + item->d_name : folder + "/" + item->d_name;
    if (protected_paths == ProtectedPaths::Skip && is_protected_path(entry.path)) continue;
    entry.name = utf8_lossy(item->d_name);
    entry.relative = relative_prefix + entry.name;
    std::replace(entry.relative.begin(), entry.relative.end(), '\\', '/');
    // FIFOs, sockets and devices become Other, which keeps grep from opening them; opening a FIFO
    // for reading could block the walk.
    entry.kind = type == DT_DIR ? EntryKind::Folder : type == DT_REG ? EntryKind::File : EntryKind::Other;
    visit(entry);
  }
  ::closedir(handle);
}

class Walk {
 public:
  Walk(std::string_view query, ProtectedPaths protected_paths)
      : needle_(lower_case(query)), needle_ascii_(is_ascii(needle_)), protected_paths_(protected_paths) {}

  bool full() const { return results_.size() >= kMaxSearchResults; }
  std::vector<std::string> take_results() { return std::move(results_); }

  void search(const std::string& folder, const std::string& relative_prefix, int depth) {
    if (depth > kMaxSearchDepth || full()) return;
    for_each_visible_entry(
        folder, relative_prefix, protected_paths_,
        [&](const Entry& entry) {
          if (lower_case(entry.name).find(needle_) != std::string::npos) results_.push_back(entry.relative);
          if (entry.kind == EntryKind::Folder) search(entry.path, entry.relative + "/", depth + 1);
        },
        [this] { return full(); });
  }

  void grep(const std::string& folder, const std::string& relative_prefix, int depth,
            const std::optional<std::string>& pattern) {
    if (depth > kMaxSearchDepth || full()) return;
    for_each_visible_entry(
        folder, relative_prefix, protected_paths_,
        [&](const Entry& entry) {
          if (entry.kind == EntryKind::Folder) {
            grep(entry.path, entry.relative + "/", depth + 1, pattern);
          } else if (entry.kind == EntryKind::File && admits(pattern, entry.name)) {
            grep_file(entry);
          }
        },
        [this] { return full(); });
  }

 private:
  // Expects the pattern already lower-cased, which grep_files does once per call. For "*.md" the
  // tail ".md" is compared, so "Notes.MD" passes; a lone "*" is no wildcard and admits only a file
  // of that name.
  static bool admits(const std::optional<std::string>& pattern, const std::string& name) {
    if (!pattern) return true;
    std::string lowered = lower_case(name);
    if (pattern->size() >= 2 && pattern->starts_with("*.")) {
      return lowered.ends_with(std::string_view(*pattern).substr(1));
    }
    return lowered == *pattern;
  }

  // ASCII lines take a short path that needs neither UTF-8 validation nor lower_case. Other lines
  // are validated first; one that fails is passed over, but grep_file has already counted it, so
  // later line numbers stay right.
  bool line_matches(std::string_view line) {
    if (is_ascii(line)) {
      // Lower-casing keeps ASCII text ASCII, so only an ASCII needle can match.
      if (!needle_ascii_) return false;
      lowered_.assign(line);
      for (char& c : lowered_) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
      return lowered_.find(needle_) != std::string::npos;
    }
    if (!is_valid_utf8(line)) return false;
    return lower_case(line).find(needle_) != std::string::npos;
  }

  void report(const Entry& entry, uint64_t number, std::string_view line) {
    if (line.size() <= kMaxGrepLineBytes) {
      results_.push_back(fmt::format("{}:{}: {}", entry.relative, number, line));
      return;
    }
    results_.push_back(fmt::format("{}:{}: {}...", entry.relative, number, truncate_str(line, kMaxGrepLineBytes)));
  }

  void grep_file(const Entry& entry) {
    int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[kReadBuffer];
    std::string pending;  // a line that runs across reads
    uint64_t number = 0;
    bool first_read = true;
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      // A read broken off by a signal is retried; any other error ends the file as its end would,
      // and earlier hits stay.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::string_view chunk(buffer, static_cast<size_t>(n));
      if (first_read && std::memchr(buffer, '\0', std::min(chunk.size(), kBinaryProbe)) != nullptr) break;
      first_read = false;
      size_t at = 0;
      while (at < chunk.size()) {
        size_t end = chunk.find('\n', at);
        if (end == std::string_view::npos) {
          pending.append(chunk.substr(at));
          break;
        }
        std::string_view line = chunk.substr(at, end - at);
        if (!pending.empty()) {
          pending.append(line);
          line = pending;
        }
        // Done after the join, so a "\r\n" split between two reads also loses its "\r".
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!take_line(entry, ++number, line)) {
          ::close(fd);
          return;
        }
        pending.clear();
        at = end + 1;
      }
    }
    // A last line without a newline is still held here; a file that ends in a newline leaves
    // nothing.
    if (!pending.empty()) take_line(entry, ++number, pending);
    ::close(fd);
  }

  // False once the results are full.
  bool take_line(const Entry& entry, uint64_t number, std::string_view line) {
    // Hit number 50 still answers true; the next line gets false and ends the file early.
    if (full()) return false;
    if (line_matches(line)) report(entry, number, line);
    return true;
  }

  // Must stay declared before needle_ascii_: members are initialised in declaration order, and the
  // constructor computes the flag from the finished needle.
  std::string needle_;
  bool needle_ascii_;
  ProtectedPaths protected_paths_;
  std::string lowered_;
  std::vector<std::string> results_;
};

// The canonical folder to walk, or the refusal.
Result<std::string> walk_root(std::string_view dir) {
  auto root = canonical_path(std::string(dir));
  if (!root) return fail("Directory does not exist");
  return root->native();
}

}  // namespace

Result<std::vector<std::string>> search_files(std::string_view dir, std::string_view query,
                                              ProtectedPaths protected_paths) {
  // An empty needle would be found in every name. As this test comes before walk_root, a blank
  // query succeeds even for a missing folder.
  if (is_blank(query)) return std::vector<std::string>{};
  auto root = walk_root(dir);
  if (!root) return std::move(root).take_error();
  Walk walk(query, protected_paths);
  walk.search(*root, "", 0);
  return walk.take_results();
}

Result<std::vector<std::string>> grep_files(std::string_view dir, std::string_view query,
                                            std::optional<std::string_view> file_pattern,
                                            ProtectedPaths protected_paths) {
  if (is_blank(query)) return std::vector<std::string>{};
  auto root = walk_root(dir);
  if (!root) return std::move(root).take_error();
  std::optional<std::string> pattern;
  if (file_pattern) pattern = lower_case(*file_pattern);
  Walk walk(query, protected_paths);
  walk.grep(*root, "", 0, pattern);
  return walk.take_results();
}

}  // namespace quirel
