#include "git/git_repository.h"

#include <fmt/format.h>

#include <algorithm>
#include <future>

#include "framework/utf8.h"
#include "git/git_runner.h"

namespace quirel {
namespace {

constexpr uint32_t kMaxLogEntries = 100;

Result<std::string> run(const std::string& cwd, std::vector<std::string> args, const GitLimits& limits) {
  return run_git_with_timeout(cwd, args, limits.local);
}

Status done(const Result<std::string>& result) {
  if (!result) return fail(result.error());
  return ok();
}

std::vector<std::string> with_paths(std::vector<std::string> args, const std::vector<std::string>& files) {
  args.emplace_back("--");
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// A text that git would read as an option.
Status refuse_option(const std::string& what, const std::string& value) {
  if (value.starts_with('-')) return fail(fmt::format("Invalid {} \"{}\": it must not begin with \"-\"", what, value));
  return ok();
}

Result<std::string> sync_with_remote(const std::string& verb, const std::string& cwd, const std::string& remote,
                                     const GitLimits& limits) {
  if (auto refused = refuse_option("remote", remote); !refused) return std::move(refused).take_error();
  std::vector<std::string> args{verb};
  if (!remote.empty()) args.push_back(remote);
  return run_git_with_timeout(cwd, args, limits.network);
}

// The status runs unasked (when a folder opens, at the next start), so it
// starts no program that the repository's configuration names: no file
// system monitor and no filter driver, which a status runs on files whose
// times changed. What the user starts runs as git always does.
std::vector<std::string> without_configured_programs(const std::string& cwd, const GitLimits& limits,
                                                     std::vector<std::string> args) {
  std::vector<std::string> safe{"-c", "core.fsmonitor=false"};
  // Reading the configuration starts nothing.
  auto filters = run(cwd, {"-c", "core.fsmonitor=false", "config", "--name-only", "--get-regexp", "^filter\\."}, limits);
  for (const auto& name : filters ? filter_driver_names(*filters) : std::vector<std::string>{}) {
    for (const char* key : {"clean", "smudge", "process"}) safe.insert(safe.end(), {"-c", "filter." + name + "." + key + "="});
    safe.insert(safe.end(), {"-c", "filter." + name + ".required=false"});
  }
  safe.insert(safe.end(), args.begin(), args.end());
  return safe;
}

// The names to hand to git. The status shows bytes that are not UTF-8 as
// U+FFFD; such a name is matched to the bytes of the status entry it came
// from, so that git gets the file's real name.
Result<std::vector<std::string>> names_as_bytes(const std::string& cwd, std::vector<std::string> files,
                                                const GitLimits& limits) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  if (std::none_of(files.begin(), files.end(), [&](const auto& file) { return file.find(kReplacement) != std::string::npos; })) {
    return files;
  }
  auto listed = run_git_bytes_with_timeout(cwd, {"status", "--porcelain=v1", "-z"}, limits.local);
  if (!listed) return std::move(listed).take_error();
  auto paths = porcelain_z_paths(*listed);
  std::vector<std::string> named;
  for (auto& file : files) {
    bool matched = false;
    if (file.find(kReplacement) != std::string::npos) {
      for (const auto& path : paths) {
        if (path != file && utf8_lossy(path) == file) {
          named.push_back(path);
          matched = true;
        }
      }
    }
    if (!matched) named.push_back(std::move(file));
  }
  return named;
}

Status stage_run(const std::string& cwd, std::vector<std::string> args, const std::vector<std::string>& files,
                 const GitLimits& limits) {
  auto named = names_as_bytes(cwd, files, limits);
  if (!named) return std::move(named).take_error();
  // Names are names: "*" or ":(glob)" in one is no pattern.
  args.insert(args.begin(), "--literal-pathspecs");
  return done(run(cwd, with_paths(std::move(args), *named), limits));
}

}  // namespace

Result<GitStatusResult> git_status(const std::string& cwd, const GitLimits& limits) {
  // The three runs only read, so they go side by side: the status of a large
  // repository takes long enough without the other two before it. Outside a
  // repository the status run fails too, and its answer is dropped unread.
  auto side_run = [&](std::vector<std::string> args) {
    return std::async(std::launch::async | std::launch::deferred, [&cwd, &limits, args = std::move(args)] {
      return run(cwd, args, limits);
    });
  };
  auto inside = side_run({"rev-parse", "--is-inside-work-tree"});
  auto current_branch = side_run({"branch", "--show-current"});
  auto porcelain = run(cwd, without_configured_programs(cwd, limits, {"status", "--porcelain=v1"}), limits);
  auto branch = current_branch.get();
  if (!inside.get()) return GitStatusResult{};
  if (!porcelain) return std::move(porcelain).take_error();
  return GitStatusResult{true, branch ? trim_white_space(*branch) : "", parse_porcelain_status(*porcelain)};
}

Result<std::string> git_init(const std::string& cwd, const GitLimits& limits) { return run(cwd, {"init"}, limits); }

Status git_stage(const std::string& cwd, const std::vector<std::string>& files, const GitLimits& limits) {
  return stage_run(cwd, {"add"}, files, limits);
}

Status git_unstage(const std::string& cwd, const std::vector<std::string>& files, const GitLimits& limits) {
  return stage_run(cwd, {"reset", "HEAD"}, files, limits);
}

Result<std::string> git_commit(const std::string& cwd, const std::string& message, const GitLimits& limits) {
  return run(cwd, {"commit", "-m", message}, limits);
}

Result<std::string> git_push(const std::string& cwd, const std::string& remote, const GitLimits& limits) {
  return sync_with_remote("push", cwd, remote, limits);
}

Result<std::string> git_pull(const std::string& cwd, const std::string& remote, const GitLimits& limits) {
  return sync_with_remote("pull", cwd, remote, limits);
}

Result<std::vector<GitLogEntry>> git_log(const std::string& cwd, uint32_t count, const GitLimits& limits) {
  auto output = run(cwd, {"log", fmt::format("-{}", std::min(count, kMaxLogEntries)), "--pretty=format:%H|%s|%an|%ai"},
                    limits);
  if (!output) return std::move(output).take_error();
  return parse_log(*output);
}

Status git_remote_add(const std::string& cwd, const std::string& name, const std::string& url,
                      const GitLimits& limits) {
  if (auto refused = refuse_option("remote", name); !refused) return refused;
  if (auto refused = refuse_option("remote URL", url); !refused) return refused;
  return done(run(cwd, {"remote", "add", name, url}, limits));
}

Result<std::vector<GitRemoteInfo>> git_remote_list(const std::string& cwd, const GitLimits& limits) {
  auto output = run(cwd, {"remote", "-v"}, limits);
  if (!output) return std::move(output).take_error();
  return parse_remotes(*output);
}

Status git_config_user(const std::string& cwd, const std::string& username, const std::string& email,
                       const GitLimits& limits) {
  if (auto name = run(cwd, {"config", "user.name", username}, limits); !name) return fail(name.error());
  return done(run(cwd, {"config", "user.email", email}, limits));
}

}  // namespace quirel
