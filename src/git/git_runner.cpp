#include "git/git_runner.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "framework/files.h"
#include "framework/process.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

// Batch mode makes ssh fail at once where it would ask for a password or
// to accept an unknown host key. A GIT_SSH_COMMAND of the user's own stays.
std::vector<std::pair<std::string, std::string>> no_prompt_environment() {
  std::vector<std::pair<std::string, std::string>> env{{"GIT_TERMINAL_PROMPT", "0"}};
  if (!std::getenv("GIT_SSH_COMMAND")) env.emplace_back("GIT_SSH_COMMAND", "ssh -o BatchMode=yes");
  return env;
}

std::string start_failure(const ProcessError& cause, const std::string& cwd) {
  if (cause.stage == ProcessError::Stage::wait) return cause.message();
  // A missing working folder reads as ENOENT too; only a missing program
  // means git is not installed.
  std::error_code ignored;
  if (cause.program_not_found() && std::filesystem::is_directory(cwd, ignored)) {
    return "Git not installed, please install git first";
  }
  return "Failed to execute git: " + cause.os_text();
}

}  // namespace

Result<std::string> run_git_with_timeout(const std::string& cwd, const std::vector<std::string>& args,
                                         std::chrono::milliseconds limit) {
  auto output = run_git_bytes_with_timeout(cwd, args, limit);
  if (!output) return output;
  return utf8_lossy(*output);
}

Result<std::string> run_git_bytes_with_timeout(const std::string& cwd, const std::vector<std::string>& args,
                                               std::chrono::milliseconds limit) {
  // An empty folder would otherwise mean the host's own working folder.
  if (cwd.empty()) return fail("Failed to execute git: " + os_error_text(ENOENT));
  ProcessSpec spec{.program = "git", .args = args, .cwd = cwd, .set_env = no_prompt_environment()};
  auto run = run_process(spec, RunOptions{.stdin_source = StdinSource::empty,
                                          .time_limit = limit});
  if (!run) return fail(start_failure(run.cause(), cwd));
  if (run->timed_out) {
    return fail(fmt::format("Git operation timed out after {}s", std::chrono::ceil<std::chrono::seconds>(limit).count()));
  }
  if (run->status.success()) return std::move(run->stdout_bytes);
  return fail(trim_white_space(utf8_lossy(run->stderr_bytes)));
}

}  // namespace quirel
