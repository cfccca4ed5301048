// Two bounded walks over a folder tree: file names that contain a query
// (the file-search pop-over and the assistant's search tool) and lines of
// text files that contain it (the assistant's grep tool). Both stop at 50
// results, read folders down to depth 8 (the searched folder's own entries
// are depth 0), never enter hidden entries or links, and skip whatever part
// of the tree cannot be read. The protected-location test applies only on
// request (the assistant's tools ask for it): hidden folders hold every
// protected location under a home folder, but a walk can start inside one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace quirel {

inline constexpr size_t kMaxSearchResults = 50;
inline constexpr int kMaxSearchDepth = 8;
inline constexpr size_t kMaxGrepLineBytes = 500;

// Skip: entries whose resolved path the path guard protects are neither
// reported, searched nor entered.
enum class ProtectedPaths { Include, Skip };

// Paths relative to `dir` ("/"-separated, folders without a trailing "/") of
// entries whose lower-cased name contains the lower-cased query, depth-first
// in the order the folders are read (a folder before its contents). A query
// of white space only answers an empty list at once. Error: "Directory does
// not exist".
Result<std::vector<std::string>> search_files(std::string_view dir, std::string_view query,
                                              ProtectedPaths protected_paths = ProtectedPaths::Include);

// "{path}:{line}: {text}" for lines of regular files that contain the query,
// case-insensitively. `file_pattern` "*.ext" admits names ending in ".ext",
// any other pattern one name, both ignoring case; nothing admits every file.
// Files with a zero byte in their first 512 bytes and lines that are not
// valid UTF-8 are skipped; texts longer than 500 bytes are cut on a
// character boundary and end in "...". Error: "Directory does not exist".
Result<std::vector<std::string>> grep_files(std::string_view dir, std::string_view query,
                                            std::optional<std::string_view> file_pattern,
                                            ProtectedPaths protected_paths = ProtectedPaths::Include);

}  // namespace quirel
