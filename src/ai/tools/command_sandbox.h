// Where the assistant's commands run when nobody was asked: a bubblewrap
// sandbox. The whole file system is read-only (for Python the workspace and
// the runtime's own folder stay writable), the protected places of the home
// folder and the account files are hidden behind empty stand-ins, /tmp and
// /run are private, there is no network (Python keeps it), no capability,
// an own PID and host-name namespace, and the sandbox dies with the host.
// Git inside it runs none of the programs a repository's configuration
// names. When bubblewrap is missing or cannot make a sandbox, nothing may
// run unasked: callers ask the user instead.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/process.h"
#include "framework/result.h"

namespace quirel {

enum class SandboxKind {
  Command,  // a shell line: everything read-only, no network
  Python,   // a script: the `writable` folders writable, network kept
};

struct SandboxRequest {
  SandboxKind kind = SandboxKind::Command;
  std::filesystem::path workspace;                     // the working folder
  std::vector<std::filesystem::path> writable = {};    // Python only
  std::vector<std::filesystem::path> readable = {};    // files the run needs from a private folder
};

// Where the sandbox looks for what to hide and what to keep.
struct SandboxPlaces {
  std::filesystem::path home;        // HOME
  std::filesystem::path app_folder;  // the data folder's "quirel", which keeps the AI settings with their keys
  std::optional<std::filesystem::path> runtime_dir = std::nullopt;  // XDG_RUNTIME_DIR: the session bus, keyring
  // A folder with "git" in it that shadows the real one inside the sandbox;
  // empty when there is none.
  std::filesystem::path tools_dir = {};

  // From the environment of the host.
  static SandboxPlaces of_host(const std::filesystem::path& app_folder);
};

// The existing places that a sandbox replaces by an empty folder or the
// null device: every protected place of the path guard, found by name in
// the folders that hold them (so ".ssh-old" is one too), the home folder's
// other credential files and the AI settings file.
std::vector<std::filesystem::path> hidden_places(const SandboxPlaces& places);

// The bubblewrap arguments up to, not including, the command to run.
std::vector<std::string> sandbox_arguments(const SandboxRequest& request, const SandboxPlaces& places);

// The environment of a shell line in the sandbox: every git reads
// configuration that empties the keys naming programs (fsmonitor, hooks,
// pager, editors, external diff, ssh, askpass, credential helpers, gpg,
// help viewers), refuses every transport, and finds the git of
// `tools_dir` first on PATH. `inherited` is the host's environment, whose
// own GIT_CONFIG_COUNT entries are kept ahead of these.
std::vector<std::pair<std::string, std::string>> sandboxed_git_environment(
    const std::function<const char*(const char*)>& inherited, const SandboxPlaces& places);

// The git that `tools_dir` holds: the real one (`real_git`), run with every
// filter, diff and merge driver that its configuration names emptied, and
// with external diffs and text conversion off for diff, log and show.
std::string git_shim_script(const std::filesystem::path& real_git);

// The first executable `name` in the folders of a PATH text.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view search_path);

class CommandSandbox {
 public:
  struct Settings {
    std::string search_path;  // where bubblewrap and git are looked for (the host's PATH)
    SandboxPlaces places;
    std::function<void(std::string)> log = [](std::string) {};  // why the sandbox cannot be made, once
  };

  explicit CommandSandbox(Settings settings) : settings_(std::move(settings)) {}

  // The host's sandbox: PATH and HOME of its environment, shims kept in
  // `app_folder`.
  static std::shared_ptr<CommandSandbox> for_host(const std::filesystem::path& app_folder,
                                                  std::function<void(std::string)> log);

  // `inner` to be run inside a sandbox, or why none can be made. The first
  // call finds bubblewrap and tries it once; later calls reuse the answer.
  Result<ProcessSpec> wrap(const ProcessSpec& inner, const SandboxRequest& request) const;

  bool available() const { return probe().ok(); }

 private:
  struct Probe {
    std::filesystem::path bwrap;
    SandboxPlaces places;
  };
  const Result<Probe>& probe() const;
  Result<Probe> run_probe() const;

  Settings settings_;
  mutable std::once_flag probed_;
  mutable std::optional<Result<Probe>> probe_;
};

// The application-wide sandbox of the shell and Python tools.
struct CommandSandboxState {
  std::shared_ptr<CommandSandbox> sandbox;
};

}  // namespace quirel
