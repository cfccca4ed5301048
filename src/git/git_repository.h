// The git operations the interface offers on a working folder: status,
// init, stage, unstage, commit, push, pull, log, remotes and the user's
// name and e-mail. Each is one or more runs of git, one after another, and
// passes on the first failing run's error text. No argument from the caller
// can become an option of git.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/result.h"
#include "git/git_records.h"

namespace quirel {

// Push and pull reach the network and get the longer limit; tests shorten
// both.
struct GitLimits {
  std::chrono::milliseconds local = std::chrono::seconds(10);
  std::chrono::milliseconds network = std::chrono::seconds(60);
};

// A folder outside any repository, or a failing first question, answers
// is_repo false; only a failing status run is an error.
Result<GitStatusResult> git_status(const std::string& cwd, const GitLimits& limits = {});
Result<std::string> git_init(const std::string& cwd, const GitLimits& limits = {});
Status git_stage(const std::string& cwd, const std::vector<std::string>& files, const GitLimits& limits = {});
Status git_unstage(const std::string& cwd, const std::vector<std::string>& files, const GitLimits& limits = {});
Result<std::string> git_commit(const std::string& cwd, const std::string& message, const GitLimits& limits = {});
// An empty remote leaves the choice to git.
Result<std::string> git_push(const std::string& cwd, const std::string& remote, const GitLimits& limits = {});
Result<std::string> git_pull(const std::string& cwd, const std::string& remote, const GitLimits& limits = {});
// At most 100 entries, newest first.
Result<std::vector<GitLogEntry>> git_log(const std::string& cwd, uint32_t count, const GitLimits& limits = {});
Status git_remote_add(const std::string& cwd, const std::string& name, const std::string& url,
                      const GitLimits& limits = {});
Result<std::vector<GitRemoteInfo>> git_remote_list(const std::string& cwd, const GitLimits& limits = {});
// Writes the repository's own configuration, the name first.
Status git_config_user(const std::string& cwd, const std::string& username, const std::string& email,
                       const GitLimits& limits = {});

}  // namespace quirel
