// The workspace full-text index: the text files of one folder cut into
// chunks of 30 lines, held in memory and searched with BM25 (k1 1.2, b 0.75).
// Limits: 2000 files, folders down to depth 8, files up to 512 KiB that are
// valid UTF-8. Nothing is stored on disk and nothing follows later edits;
// the next bm25_init replaces the index whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bm25/term_table.h"
#include "framework/json.h"
#include "framework/result.h"

namespace quirel {

namespace bm25 {

inline constexpr size_t MAX_FILES = 2000;
inline constexpr size_t MAX_DEPTH = 8;
inline constexpr uint64_t MAX_FILE_BYTES = 524288;
inline constexpr size_t CHUNK_LINES = 30;
inline constexpr size_t DEFAULT_TOP_K = 5;

// Compared exactly with the text after the last dot of a file name.
inline constexpr std::array<std::string_view, 38> INDEXED_EXTENSIONS = {
    "md",   "txt",  "rs",   "ts",   "tsx",     "js",     "jsx",   "py",     "java",       "go",
    "rb",   "c",    "cpp",  "h",    "css",     "scss",   "html",  "json",   "toml",       "yaml",
    "yml",  "xml",  "sh",   "bash", "zsh",     "sql",    "graphql", "proto", "swift",     "kt",
    "dart", "vue",  "svelte", "properties", "ini", "conf", "cfg", "env"};

// Never entered; no other folder whose name begins with "." is either.
inline constexpr std::array<std::string_view, 10> SKIPPED_INDEX_DIRS = {
    ".git", "dist", "build", ".next", ".idea", "target", ".quirel", ".vscode", "__pycache__", "node_modules"};

// Characters that are each a token of their own (inclusive ranges).
inline constexpr std::array<std::pair<char32_t, char32_t>, 6> CJK_TOKEN_RANGES = {{
    {0x4E00, 0x9FFF},  // CJK unified ideographs
    {0x3400, 0x4DBF},  // extension A
    {0xF900, 0xFAFF},  // compatibility ideographs
    {0x3040, 0x309F},  // hiragana
    {0x30A0, 0x30FF},  // katakana
    {0x3000, 0x303F},  // CJK symbols and punctuation
}};

// One chunk of a file.
struct Document {
  std::string path;  // relative to the indexed folder
  std::string content;  // the chunk's lines joined with "\n"
  uint32_t start_line = 0;  // 0-based
  uint32_t line_count = 0;  // 1 to CHUNK_LINES
  uint32_t token_count = 0;
};

struct SearchResult {
  std::string path;
  std::string content;
  uint64_t start_line = 0;  // 1-based
  uint64_t end_line = 0;  // 1-based, inclusive
  double score = 0;
};

void to_json(OrderedJson& json, const SearchResult& result);

// Lower-cases the text (full Unicode lower-casing) and cuts it into runs of
// letters, digits and "_"; each character of CJK_TOKEN_RANGES is a token of
// its own. Order and duplicates are kept; no stop words, no stemming.
std::vector<std::string> tokenize(std::string_view text);
// The same as views into `lowered`, which holds the lower-cased text;
// both reuse their storage (`tokens` is cleared first).
void tokenize_into(std::string_view text, std::string& lowered, std::vector<std::string_view>& tokens);

// Appends the indexable files below `folder` to `files`: a folder's own
// files before those of its sub-folders, entries in the system's order,
// links never followed, unreadable and protected entries skipped, at most
// MAX_FILES.
void collect_files(const std::filesystem::path& folder, size_t depth, std::vector<std::filesystem::path>& files);

}  // namespace bm25

class Bm25Index {
 public:
  struct Posting {
    uint32_t document;
    uint32_t frequency;
  };

  // Reads each file (paths below `root`), skipping the unreadable and those
  // that are not valid UTF-8, and indexes its chunks that hold a token.
  static Bm25Index build(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files);

  // Best score first (equal scores in collection order), at most `top_k`,
  // only scores above 0; empty when the query has no tokens.
  std::vector<bm25::SearchResult> search(std::string_view query, size_t top_k) const;

  const std::vector<bm25::Document>& documents() const { return documents_; }

 private:
  std::vector<bm25::Document> documents_;
  bm25::TermTable terms_;
  std::vector<std::vector<Posting>> postings_;  // by term number
  double average_document_length_ = 1.0;
};

// The application-wide index: empty until the first successful bm25_init.
// The lock is held only to swap in a new index and for one search.
class Bm25State {
 public:
  void replace(Bm25Index index);
  bool has_index() const;
  // Searches the current index under the lock; nullopt without one.
  std::optional<std::vector<bm25::SearchResult>> search(std::string_view query, size_t top_k) const;

 private:
  mutable std::mutex mutex_;
  std::optional<Bm25Index> index_;
};

// Indexes the folder (resolved first) and replaces the state's index; the
// build runs without the lock. Error: "Not a directory" (the old index stays).
Status bm25_init(Bm25State& state, const std::string& dir);

// Error: "Search index not initialized" before any index exists.
Result<std::vector<bm25::SearchResult>> bm25_search(Bm25State& state, std::string_view query,
                                                    std::optional<uint64_t> top_k);

}  // namespace quirel
