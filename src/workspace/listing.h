// One folder's entries for the file tree and the assistant's listing tool:
// folders first, then by lower-cased name, at most 500 of them. The whole
// folder is read and sorted before the cut, so `total` counts every entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace quirel {

inline constexpr size_t kMaxListedEntries = 500;

struct FileEntry {
  std::string name;     // the entry's own name; invalid UTF-8 becomes U+FFFD
  bool is_dir = false;  // the entry itself, links not followed
};

struct DirectoryListing {
  std::vector<FileEntry> entries;
  bool truncated = false;  // more than kMaxListedEntries entries
  uint64_t total = 0;      // entries before the cut
};

OrderedJson to_json(const FileEntry& entry);
OrderedJson to_json(const DirectoryListing& listing);

// Hidden entries included; entries that fail to read are skipped. Names
// are compared after full Unicode lower-casing, code point by code point;
// equal ones keep the order the folder was read in. Errors: the texts of
// validate_path, "Not a valid directory", "Cannot read directory: {}".
Result<DirectoryListing> do_list_directory(std::string_view path);

}  // namespace quirel
