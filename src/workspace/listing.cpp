/*
 * Lists a folder in one pass: the path goes through validate_path, each entry is collected with a
 * ready-made sort key, the whole set is sorted, and then it is cut to the limit. The keys are
 * dropped on the way into the result, which the JSON converters turn into objects. Nothing is kept
 * between calls.
 */
#include "workspace/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/files.h"
#include "workspace/path_guard.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

struct SortableEntry {
  FileEntry entry;
  std::string key;
};

// Uses the type readdir reported and asks the file system only for DT_UNKNOWN, which some file
// systems return. A link to a folder counts as a non-folder; so does an entry whose stat fails,
// and it stays in the list.
bool is_directory_entry(DIR* folder, const dirent* item) {
  if (item->d_type != DT_UNKNOWN) return item->d_type == DT_DIR;
  struct stat info {};
  if (::fstatat(::dirfd(folder), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(info.st_mode);
}

}  // namespace

OrderedJson to_json(const FileEntry& entry) {
  OrderedJson out = OrderedJson::object();
  out["name"] = entry.name;
  out["is_dir"] = entry.is_dir;
  return out;
}

OrderedJson to_json(const DirectoryListing& listing) {
  OrderedJson entries = OrderedJson::array();
  for (const auto& entry : listing.entries) entries.push_back(to_json(entry));
  OrderedJson out = OrderedJson::object();
  out["entries"] = std::move(entries);
  out["truncated"] = listing.truncated;
  out["total"] = listing.total;
  return out;
}

Result<DirectoryListing> do_list_directory(std::string_view path) {
  auto resolved = validate_path(path);
  if (!resolved) return std::move(resolved).take_error();
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return fail("Not a valid directory");
  // Runs before opendir, so that names it removes do not appear in this listing.
  remove_abandoned_temporaries(*resolved);
  DIR* folder = ::opendir(resolved->c_str());
  if (folder == nullptr) return fail("Cannot read directory: " + os_error_text(errno));

  std::vector<SortableEntry> collected;
  while (const dirent* item = ::readdir(folder)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    SortableEntry sortable;
    sortable.entry.name = utf8_lossy(item->d_name);
    sortable.entry.is_dir = is_directory_entry(folder, item);
    sortable.key = lower_case(sortable.entry.name);
    collected.push_back(std::move(sortable));
  }
  ::closedir(folder);

  std::stable_sort(collected.begin(), collected.end(), [](const SortableEntry& a, const SortableEntry& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return a.key < b.key;  // UTF-8 byte order is code-point order
  });

  DirectoryListing listing;
  // Taken before the cut: 730 entries give total 730, truncated true and 500 listed, while exactly
  // 500 are not truncated.
  listing.total = collected.size();
  listing.truncated = collected.size() > kMaxListedEntries;
  if (listing.truncated) collected.resize(kMaxListedEntries);
  listing.entries.reserve(collected.size());
  for (auto& sortable : collected) listing.entries.push_back(std::move(sortable.entry));
  return listing;
}

}  // namespace quirel
