/*
 * Walks a folder for files with known extensions, cuts each into chunks of consecutive lines and
 * ranks those chunks against a query with BM25. Building fills documents, terms and postings in
 * step: a term's number is its position in the postings, and a posting names a document by its
 * position. bm25_init collects the files and builds without a lock, then swaps the finished index
 * into the shared state. bm25_search reads that state under its mutex and fails until an index has
 * been put there.
 */
#include <algorithm>
#include <cmath>

#include "bm25/bm25.h"
#include "framework/files.h"
#include "framework/utf8.h"
#include "workspace/path_guard.h"

namespace quirel {

namespace fs = std::filesystem;

namespace bm25 {

void to_json(OrderedJson& json, const SearchResult& result) {
  json = OrderedJson{{"path", result.path},
                     {"content", result.content},
                     {"start_line", result.start_line},
                     {"end_line", result.end_line},
                     {"score", result.score}};
}

namespace {

// The extension comes with its dot, so a size below 2 means none at all or a name that ends in a
// dot. The comparison is case-sensitive.
bool has_indexed_extension(const fs::path& path) {
  auto extension = path.extension().native();
  if (extension.size() < 2) return false;
  std::string_view bare = std::string_view(extension).substr(1);
  return std::find(INDEXED_EXTENSIONS.begin(), INDEXED_EXTENSIONS.end(), bare) != INDEXED_EXTENSIONS.end();
}

bool is_skipped_folder(const std::string& name) {
  return name.starts_with('.') ||
         std::find(SKIPPED_INDEX_DIRS.begin(), SKIPPED_INDEX_DIRS.end(), name) != SKIPPED_INDEX_DIRS.end();
}

}  // namespace

void collect_files(const fs::path& folder, size_t depth, std::vector<fs::path>& files) {
  // The root has depth 0 and folders at MAX_DEPTH itself are still read. The file limit is tested
  // again for each entry, since one folder can reach it alone.
  if (depth > MAX_DEPTH || files.size() >= MAX_FILES) return;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  // Sub-folders wait until this folder is listed, so its own files come first and the file limit
  // cuts off deeper ones.
  std::vector<fs::path> folders;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    if (files.size() >= MAX_FILES) return;
    const fs::directory_entry& entry = *entries;
    std::error_code type_error;
    // Links are not followed, so the walk can neither circle nor leave the root through one.
    if (entry.is_symlink(type_error)) continue;
    // Below a canonical folder with links skipped, the entry's path is its
    // resolved one: what the path guard protects is never indexed.
    if (is_protected_path(entry.path())) continue;
    if (entry.is_directory(type_error)) {
      if (!is_skipped_folder(entry.path().filename().native())) folders.push_back(entry.path());
    } else if (entry.is_regular_file(type_error) && has_indexed_extension(entry.path())) {
      std::error_code size_error;
      auto size = entry.file_size(size_error);
      // A file whose size cannot be read is still collected; build drops it if reading fails too.
      if (!size_error && size > MAX_FILE_BYTES) continue;
      files.push_back(entry.path());
    }
  }
  for (const auto& sub_folder : folders) collect_files(sub_folder, depth + 1, files);
}

}  // namespace bm25

Bm25Index Bm25Index::build(const fs::path& root, const std::vector<fs::path>& files) {
  Bm25Index index;
  uint64_t total_tokens = 0;
  std::string lowered;
  std::vector<std::string_view> tokens;
  std::vector<uint32_t> last_document;  // by term: 1 + the last document that has it
  for (const auto& file : files) {
    auto text = read_whole_file(file);
    if (!text || !is_valid_utf8(*text)) continue;
    std::string relative = utf8_lossy(file.lexically_relative(root).native());
    auto lines = split_lines(*text);
    // Chunks do not overlap and the last may be shorter: with chunks of 40 lines, a text of 90
    // would start them at 0, 40 and 80 with 40, 40 and 10 lines.
    for (size_t start = 0; start < lines.size(); start += bm25::CHUNK_LINES) {
      size_t count = std::min(bm25::CHUNK_LINES, lines.size() - start);
      // Room for the line breaks between the lines; count is at least 1 here, so this cannot wrap.
      size_t length = count - 1;
      for (size_t i = start; i < start + count; ++i) length += lines[i].size();
      std::string content;
      content.reserve(length);
      for (size_t i = start; i < start + count; ++i) {
        if (i > start) content.push_back('\n');
        content.append(lines[i]);
      }
      bm25::tokenize_into(content, lowered, tokens);
      // A chunk without tokens gets no document, so document numbers have no gaps and every token
      // count is above zero.
      if (tokens.empty()) continue;

      // Postings grow in document order, so a term already met in this
      // chunk has it as its last posting. Whether it was is asked of a
      // small table rather than of that posting, which is seldom in cache.
      auto document = static_cast<uint32_t>(index.documents_.size());
      for (auto token : tokens) {
        const uint32_t term = index.terms_.intern(token);
        // intern numbers new terms consecutively, so a new term's number equals the size of the
        // postings. Both vectors must grow here together or later numbers would point at the wrong
        // list.
        if (term == index.postings_.size()) {
          index.postings_.emplace_back();
          last_document.push_back(0);
        }
        auto& postings = index.postings_[term];
        // The added 1 keeps 0 free for a term not yet met. For "a b a" in document 0, the first a
        // stores 1 and adds a posting, and the second finds 1 and raises its frequency to 2.
        if (last_document[term] == document + 1) {
          ++postings.back().frequency;
        } else {
          last_document[term] = document + 1;
          postings.push_back({document, 1});
        }
      }

      total_tokens += tokens.size();
      index.documents_.push_back({relative, std::move(content), static_cast<uint32_t>(start),
                                  static_cast<uint32_t>(count), static_cast<uint32_t>(tokens.size())});
    }
  }
  // Without documents the average stays unset by this division by zero; search returns before it
  // would use it.
  if (!index.documents_.empty()) {
    index.average_document_length_ =
        static_cast<double>(total_tokens) / static_cast<double>(index.documents_.size());
  }
  return index;
}

std::vector<bm25::SearchResult> Bm25Index::search(std::string_view query, size_t top_k) const {
  if (documents_.empty()) return {};
  auto tokens = bm25::tokenize(query);
  if (tokens.empty()) return {};

  std::vector<double> scores(documents_.size(), 0.0);
  const auto n = static_cast<double>(documents_.size());
  // A token repeated in the query counts again.
  for (const auto& token : tokens) {
    auto term = terms_.find(token);
    if (!term) continue;
    const auto& postings = postings_[*term];
    const auto df = static_cast<double>(postings.size());
    // The added 1 keeps the logarithm positive even for a term in every document: with 10
    // documents, a term in all 10 weighs about 0.05 and a term in one about 1.99.
    const double idf = std::log((n - df + 0.5) / (df + 0.5) + 1.0);
    for (const auto& posting : postings) {
      const auto tf = static_cast<double>(posting.frequency);
      const auto dl = static_cast<double>(documents_[posting.document].token_count);
      // 2.2 = k1 + 1, 1.2 = k1, 0.75 = b, 0.25 = 1 - b.
      scores[posting.document] += idf * (tf * 2.2 / ((dl * 0.75 / average_document_length_ + 0.25) * 1.2 + tf));
    }
  }

  std::vector<uint32_t> hits;
  for (uint32_t d = 0; d < scores.size(); ++d) {
    // Each matching term adds a positive amount, so a score of zero means that no query term
    // occurs.
    if (scores[d] > 0) hits.push_back(d);
  }
  // Equal scores keep document order, so results do not change between identical searches.
  std::stable_sort(hits.begin(), hits.end(), [&](uint32_t a, uint32_t b) { return scores[a] > scores[b]; });
  if (hits.size() > top_k) hits.resize(top_k);

  std::vector<bm25::SearchResult> results;
  results.reserve(hits.size());
  for (uint32_t d : hits) {
    const auto& document = documents_[d];
    // Stored starts count from 0, reported lines from 1 with the end included: start 40 with 40
    // lines becomes 41 to 80.
    results.push_back({document.path, document.content, uint64_t{document.start_line} + 1,
                       uint64_t{document.start_line} + document.line_count, scores[d]});
  }
  return results;
}

void Bm25State::replace(Bm25Index index) {
  std::optional<Bm25Index> previous(std::move(index));
  {
    std::lock_guard lock(mutex_);
    index_.swap(previous);
  }
  // The old index is freed here, outside the lock.
}

bool Bm25State::has_index() const {
  std::lock_guard lock(mutex_);
  return index_.has_value();
}

std::optional<std::vector<bm25::SearchResult>> Bm25State::search(std::string_view query, size_t top_k) const {
  // The lock is held for the whole search, because replace could otherwise free the index while it
  // is read. No index gives nullopt, which differs from an empty list of results.
  std::lock_guard lock(mutex_);
  if (!index_) return std::nullopt;
  return index_->search(query, top_k);
}

Status bm25_init(Bm25State& state, const std::string& dir) {
  std::error_code error;
  if (dir.empty() || !fs::is_directory(dir, error)) return fail("Not a directory");
  // collect_files compares entry paths with the protected ones as they stand, which holds only
  // below a resolved root.
  auto root = canonical_path(dir);
  if (!root) return fail("Not a directory");
  std::vector<fs::path> files;
  bm25::collect_files(*root, 0, files);
  if (files.size() > bm25::MAX_FILES) files.resize(bm25::MAX_FILES);
  // Searches go on using the old index during the build, and every failure above leaves it in
  // place.
  state.replace(Bm25Index::build(*root, files));
  return ok();
}

Result<std::vector<bm25::SearchResult>> bm25_search(Bm25State& state, std::string_view query,
                                                    std::optional<uint64_t> top_k) {
  auto results = state.search(query, top_k.value_or(bm25::DEFAULT_TOP_K));
  if (!results) return fail("Search index not initialized");
  return std::move(*results);
}

}  // namespace quirel
