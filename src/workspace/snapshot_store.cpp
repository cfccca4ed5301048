#include "workspace/snapshot_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "framework/brotli.h"
#include "framework/clock.h"
#include "framework/files.h"
#include "framework/ids.h"
#include "workspace/path_guard.h"
#include "framework/utf8.h"

namespace quirel {

namespace fs = std::filesystem;

namespace {

constexpr const char* STAMP_PATTERN = "%Y%m%dT%H%M%S";
constexpr std::string_view SNAP_SUFFIX = ".snap";
// 1000-01-01T00:00:00Z: the earliest cut-off whose stamp still has four year
// digits and so sorts with the names.
constexpr int64_t EARLIEST_CUTOFF_SECONDS = -30610224000;

// A version is stored as this mark and a Brotli stream of its text. The mark
// begins with a byte that no UTF-8 text has, so bare texts (short ones, and
// every version written before) still read as they are.
constexpr std::string_view kCompressedMark = "\xFFQZ1";
// The fastest quality: a version is written on the main thread with every
// save, and the large window still finds what versions share with
// themselves (a 10 MB note compresses about ten times in about 100 ms).
constexpr int kCompressionQuality = 1;

// A short text that compresses to no less stays bare.
std::string stored_form(std::string_view content) {
  std::string compressed = std::string(kCompressedMark) + brotli_compress(content, kCompressionQuality);
  return compressed.size() < content.size() ? compressed : std::string(content);
}

// The text of a stored version, when it reads as UTF-8.
std::optional<std::string> read_version(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  std::optional<std::string> text = std::move(bytes).value();
  if (text->starts_with(kCompressedMark)) text = brotli_decompress(std::string_view(*text).substr(kCompressedMark.size()));
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::string hash8(std::string_view content) { return sha256_hex(content).substr(0, 8); }

std::string stamp_of(std::string_view name) { return std::string(name.substr(0, name.find('_'))); }

// "20250301T101500" as "2025-03-01T10:15:00+00:00", or nothing when the text
// is not such a time.
std::optional<std::string> rfc3339_of_stamp(std::string_view stamp) {
  if (stamp.size() != 15 || stamp[8] != 'T') return std::nullopt;
  for (size_t i = 0; i < stamp.size(); ++i) {
    if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return std::nullopt;
  }
  auto number = [&](size_t at, size_t width) {
    int value = 0;
    for (size_t i = at; i < at + width; ++i) value = value * 10 + (stamp[i] - '0');
    return value;
  };
  std::chrono::year_month_day date{std::chrono::year(number(0, 4)), std::chrono::month(number(4, 2)),
                                   std::chrono::day(number(6, 2))};
  // A second of 60 is a leap second.
  if (!date.ok() || number(9, 2) > 23 || number(11, 2) > 59 || number(13, 2) > 60) return std::nullopt;
  return fmt::format("{}-{}-{}T{}:{}:{}+00:00", stamp.substr(0, 4), stamp.substr(4, 2), stamp.substr(6, 2),
                     stamp.substr(9, 2), stamp.substr(11, 2), stamp.substr(13, 2));
}

// Removes the first `count` names of the folder; answers how many went.
uint64_t remove_names(const fs::path& folder, const std::vector<std::string>& names, size_t count) {
  uint64_t removed = 0;
  for (size_t i = 0; i < count && i < names.size(); ++i) {
    std::error_code error;
    if (fs::remove(folder / names[i], error)) ++removed;
  }
  return removed;
}

std::vector<std::string> names_or_none(const fs::path& folder) {
  auto names = snapshot_names(folder);
  return names ? std::move(names).value() : std::vector<std::string>{};
}

std::vector<fs::path> document_folders(const fs::path& root) {
  std::vector<fs::path> folders;
  std::error_code error;
  fs::directory_iterator entries(root, error);
  if (error) return folders;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    std::error_code type_error;
    if (entries->is_directory(type_error)) folders.push_back(entries->path());
  }
  return folders;
}

// The path a document's versions are kept under: the guard's resolved path,
// or, for a document whose folder was removed, its own absolute path, so
// that the edits of a file that went away are still kept and found.
Result<fs::path> document_path(std::string_view file_path) {
  auto resolved = validate_path(file_path);
  if (resolved || resolved.error() != "Cannot access parent directory") return resolved;
  fs::path given = fs::path(std::string(file_path)).lexically_normal();
  if (!given.is_absolute() || !given.has_filename()) return resolved;
  if (is_protected_path(given)) return fail("Permission denied");
  return given;
}

}  // namespace

void to_json(OrderedJson& json, const SnapshotInfo& info) {
  json = OrderedJson{{"id", info.id}, {"created_at", info.created_at}};
}

void to_json(OrderedJson& json, const SnapshotStats& stats) {
  json = OrderedJson{{"count", stats.count}, {"size_bytes", stats.size_bytes}};
}

std::string path_hash(std::string_view path_text) { return sha256_hex(path_text).substr(0, 12); }

Result<std::vector<std::string>> snapshot_names(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return fail(os_error_text(error.value()));
  std::vector<std::string> names;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    std::string name = entries->path().filename().native();
    if (name.ends_with(SNAP_SUFFIX) && is_valid_utf8(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

SnapshotStore::SnapshotStore(fs::path quirel_dir) : root_(std::move(quirel_dir) / "snapshots") {}

fs::path SnapshotStore::snapshots_dir() const {
  std::error_code ignored;
  fs::create_directories(root_, ignored);
  return root_;
}

fs::path SnapshotStore::document_dir(std::string_view canonical_path_text) const {
  return snapshots_dir() / path_hash(canonical_path_text);
}

Result<bool> SnapshotStore::create(std::string_view file_path, std::string_view content) const {
  auto resolved = document_path(file_path);
  if (!resolved) return std::move(resolved).take_error();
  if (content.size() > MAX_SNAPSHOT_BYTES) return fail("File too large for snapshot");
  std::string hash = hash8(content);
  fs::path folder = document_dir(path_text(*resolved));
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail("Failed to create snapshot dir: " + os_error_text(error.value()));

  // Only the newest snapshot is compared: returning to an older text is a
  // new version.
  auto existing = snapshot_names(folder);
  if (existing && !existing->empty() && existing->back().find(fmt::format("_{}.snap", hash)) != std::string::npos) {
    return false;
  }

  std::string name = fmt::format("{}_{}.snap", format_utc(now(), STAMP_PATTERN), hash);
  auto written = write_file_atomic(folder / name, stored_form(content));
  if (!written) return fail("Failed to write snapshot: " + written.error());

  auto names = snapshot_names(folder);
  if (!names) return std::move(names).take_error();
  if (names->size() > MAX_SNAPSHOTS_PER_DOCUMENT) {
    remove_names(folder, *names, names->size() - MAX_SNAPSHOTS_PER_DOCUMENT);
  }
  return true;
}

Result<std::vector<SnapshotInfo>> SnapshotStore::list(std::string_view file_path) const {
  auto resolved = document_path(file_path);
  if (!resolved) return std::move(resolved).take_error();
  fs::path folder = document_dir(path_text(*resolved));
  std::error_code error;
  if (!fs::exists(folder, error)) return std::vector<SnapshotInfo>{};
  auto names = snapshot_names(folder);
  if (!names) return std::move(names).take_error();

  std::vector<SnapshotInfo> snapshots;
  for (auto name = names->rbegin(); name != names->rend() && snapshots.size() < MAX_LISTED_SNAPSHOTS; ++name) {
    std::string id = name->substr(0, name->size() - SNAP_SUFFIX.size());
    auto created_at = rfc3339_of_stamp(stamp_of(id));
    snapshots.push_back({id, created_at.value_or(id)});
  }
  return snapshots;
}

Result<std::string> SnapshotStore::content(std::string_view file_path, std::string_view snapshot_id) const {
  if (snapshot_id.find('/') != std::string_view::npos || snapshot_id.find('\\') != std::string_view::npos ||
      snapshot_id.find("..") != std::string_view::npos) {
    return fail("Invalid snapshot ID");
  }
  auto resolved = document_path(file_path);
  if (!resolved) return std::move(resolved).take_error();
  auto text = read_version(document_dir(path_text(*resolved)) / fmt::format("{}.snap", snapshot_id));
  if (!text) return fail("Snapshot not found");
  return std::move(*text);
}

SnapshotStats SnapshotStore::stats() const {
  SnapshotStats stats;
  for (const auto& folder : document_folders(snapshots_dir())) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) continue;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
      if (error) break;
      if (entries->path().extension() != SNAP_SUFFIX) continue;
      ++stats.count;
      std::error_code size_error;
      auto size = entries->file_size(size_error);
      if (!size_error) stats.size_bytes += size;
    }
  }
  return stats;
}

uint64_t SnapshotStore::cleanup(uint64_t retention_days, uint64_t retention_count) const {
  // A cut-off before the year 1000 cannot be compared with the stamps: then
  // no snapshot is old enough.
  std::optional<std::string> cutoff;
  int64_t now_seconds = unix_seconds(now());
  if (retention_days <= static_cast<uint64_t>((now_seconds - EARLIEST_CUTOFF_SECONDS) / 86400)) {
    auto age = std::chrono::seconds(static_cast<int64_t>(retention_days) * 86400);
    cutoff = format_utc(now() - age, STAMP_PATTERN);
  }

  uint64_t removed = 0;
  for (const auto& folder : document_folders(snapshots_dir())) {
    if (cutoff) {
      for (const auto& name : names_or_none(folder)) {
        std::error_code error;
        if (stamp_of(name) < *cutoff && fs::remove(folder / name, error)) ++removed;
      }
    }
    auto names = names_or_none(folder);
    if (names.size() > retention_count) removed += remove_names(folder, names, names.size() - retention_count);

    std::error_code error;
    if (fs::is_empty(folder, error) && !error) fs::remove(folder, error);
  }
  return removed;
}

std::optional<Snapshot> SnapshotStore::newest_snapshot(std::string_view canonical_path_text) const {
  fs::path folder = document_dir(canonical_path_text);
  auto names = snapshot_names(folder);
  if (!names || names->empty()) return std::nullopt;
  const std::string& newest = names->back();
  auto text = read_version(folder / newest);
  if (!text) return std::nullopt;
  return Snapshot{newest.substr(0, newest.size() - SNAP_SUFFIX.size()), std::move(*text)};
}

}  // namespace quirel
