// Runs the git program in a named folder under a time limit. Git never waits
// for a password or a host-key answer: terminal prompts are off, SSH runs in
// batch mode and standard input is empty, so such a run fails with git's own
// message instead of hanging.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "framework/result.h"

namespace quirel {

// Git's standard output on success (not trimmed); otherwise its standard
// error trimmed, or "Git not installed, please install git first", "Failed
// to execute git: {}", "Failed to wait for git: {}" or "Git operation timed
// out after {}s" (the limit in whole seconds, rounded up). A run past its
// limit is killed with everything it started.
Result<std::string> run_git_with_timeout(const std::string& cwd, const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit);
// The same, with git's standard output as the bytes it wrote.
Result<std::string> run_git_bytes_with_timeout(const std::string& cwd, const std::vector<std::string>& args,
                                               std::chrono::milliseconds limit);

}  // namespace quirel
