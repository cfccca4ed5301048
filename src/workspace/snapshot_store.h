// The per-document version history: under <quirel dir>/snapshots one folder
// per document, named by the first 12 hex digits of the SHA-256 of its
// canonical path text, holding one file per version named
// "<UTC %Y%m%dT%H%M%S>_<first 8 hex of the content's SHA-256>.snap" with the
// document's text, Brotli-compressed behind a mark (bare UTF-8 text, as
// earlier versions were stored, reads too). The stamp has a fixed width, so the greatest name
// is the newest version; the file comparison tool relies on that layout.
// Nothing is kept in memory: the folder tree is the whole state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace quirel {

inline constexpr uint64_t MAX_SNAPSHOT_BYTES = 10485760;
inline constexpr size_t MAX_SNAPSHOTS_PER_DOCUMENT = 100;
inline constexpr size_t MAX_LISTED_SNAPSHOTS = 50;

struct SnapshotInfo {
  std::string id;  // the file name without ".snap"
  std::string created_at;  // RFC 3339 with +00:00, or the id when its stamp does not read as a time
};
void to_json(OrderedJson& json, const SnapshotInfo& info);

struct SnapshotStats {
  uint64_t count = 0;
  uint64_t size_bytes = 0;
};
void to_json(OrderedJson& json, const SnapshotStats& stats);

struct Snapshot {
  std::string id;
  std::string content;
};

// The document folder's name for a canonical path text.
std::string path_hash(std::string_view path_text);

// The names in a folder that are valid UTF-8 and end with ".snap", in byte
// order (oldest first). The error is the operating system's text.
Result<std::vector<std::string>> snapshot_names(const std::filesystem::path& folder);

class SnapshotStore {
 public:
  explicit SnapshotStore(std::filesystem::path quirel_dir);

  // The root folder, created (with its parents) on every call; a failure to
  // create it shows in the operation that follows.
  std::filesystem::path snapshots_dir() const;
  std::filesystem::path document_dir(std::string_view canonical_path_text) const;

  // Every operation that takes `file_path` resolves it with the path guard
  // first and answers the guard's refusal unchanged.

  // False when the content equals the newest snapshot (nothing written).
  // Keeps the 100 newest snapshots of the document. Errors: "File too large
  // for snapshot", "Failed to create snapshot dir: {}", "Failed to write
  // snapshot: {}".
  Result<bool> create(std::string_view file_path, std::string_view content) const;

  // Newest first, at most 50; empty for a document without snapshots.
  Result<std::vector<SnapshotInfo>> list(std::string_view file_path) const;

  // Errors: "Invalid snapshot ID" (a "/", "\" or ".." in the id, tested
  // before the path), "Snapshot not found" (missing, unreadable, not UTF-8).
  Result<std::string> content(std::string_view file_path, std::string_view snapshot_id) const;

  // Files with the extension "snap" inside the document folders; never fails.
  SnapshotStats stats() const;

  // Removes, in every document folder, the snapshots older than the cut-off
  // (now minus `retention_days` days, to the second), then all but the
  // `retention_count` newest, then the folder when it is left empty. Answers
  // the number of snapshot files removed; failures are skipped.
  uint64_t cleanup(uint64_t retention_days, uint64_t retention_count) const;

  // The newest version of a document given by its canonical path text, when
  // one exists and reads as UTF-8; older versions are not tried.
  std::optional<Snapshot> newest_snapshot(std::string_view canonical_path_text) const;

 private:
  std::filesystem::path root_;
};

}  // namespace quirel
