// The git module's answers and how git's text output becomes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"

namespace quirel {

struct GitFileStatus {
  std::string path;
  std::string status;  // the one porcelain letter of its column
  bool staged = false;
};

struct GitStatusResult {
  bool is_repo = false;
  std::string branch;
  std::vector<GitFileStatus> files;
};

struct GitLogEntry {
  std::string hash;
  std::string message;
  std::string author;
  std::string date;
};

struct GitRemoteInfo {
  std::string name;
  std::string url;
};

void to_json(OrderedJson& json, const GitFileStatus& file);
void to_json(OrderedJson& json, const GitStatusResult& status);
void to_json(OrderedJson& json, const GitLogEntry& entry);
void to_json(OrderedJson& json, const GitRemoteInfo& remote);

// "status --porcelain=v1": a staged entry for a change in the index column,
// then an unstaged one for the work-tree column, in git's line order.
// Renames and copies give the new path; quoted paths are unquoted.
std::vector<GitFileStatus> parse_porcelain_status(std::string_view output);
// Every path of `status --porcelain=v1 -z` output as git's bytes, a rename's
// or copy's old path included.
std::vector<std::string> porcelain_z_paths(std::string_view output);
// The filter drivers that `config --name-only --get-regexp ^filter\.` names.
std::vector<std::string> filter_driver_names(std::string_view output);

// Lines of "%H|%s|%an|%ai"; a line that does not split into exactly four
// pieces is left out.
std::vector<GitLogEntry> parse_log(std::string_view output);

// "remote -v": each remote once, with the url of its first (fetch) line.
std::vector<GitRemoteInfo> parse_remotes(std::string_view output);

}  // namespace quirel
