// Where the assistant's commands run when nobody was asked: a bubblewrap
// sandbox whose view is deny-by-default. It holds the system folders
// read-only, an empty home (with ~/.gitconfig read-only), the workspace at
// its real path (writable for Python only) with every protected entry at any
// depth hidden, private /tmp and /run, and nothing else. The environment is
// a short allow-list, never the app's own. Every run has its own network,
// PID and host-name namespaces and no capability, and dies with the host; a
// Python run reaches the outside only through the network gate, and finds
// the places that start programs read-only. Git inside a shell line runs
// none of the programs a repository's configuration names. When the sandbox
// cannot be made (no bubblewrap, no gate for Python, a workspace too large
// to look through), nothing may run unasked: callers ask the user instead.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/tools/network_gate.h"
#include "ai/tools/program_places.h"
#include "framework/process.h"
#include "framework/result.h"

namespace quirel {

enum class SandboxKind {
  Command,  // a shell line: everything read-only, no network
  Python,   // a script: the `writable` folders writable, the network through the gate
};

struct SandboxRequest {
  SandboxKind kind = SandboxKind::Command;
  std::filesystem::path workspace;                     // the working folder; empty: none, an empty /tmp
  std::vector<std::filesystem::path> writable = {};    // Python only
  std::vector<std::filesystem::path> readable = {};    // what the run needs from elsewhere (script, runtime)
};

// Where the sandbox looks for what to hide and what to keep.
struct SandboxPlaces {
  std::filesystem::path home;  // HOME
  // The app's own folders (its data folder, the web view's storage), hidden
  // wherever they are in sight.
  std::vector<std::filesystem::path> app_folders = {};
  // A folder with "git" in it that shadows the real one inside the sandbox;
  // empty when there is none.
  std::filesystem::path tools_dir = {};
  // The network gate's folder; empty when there is none.
  std::filesystem::path gate_dir = {};
  ProgramPlaces programs = {};

  // From the environment of the host.
  static SandboxPlaces of_host(std::vector<std::filesystem::path> app_folders);
};

// What a sandbox changes inside the workspace, found by looking through it.
struct WorkspaceView {
  std::vector<std::filesystem::path> hidden;     // protected entries and the app's folders
  std::vector<std::filesystem::path> read_only;  // places that start programs (Python)
};

// The workspace's entries looked through, at most `limit` of them; a larger
// workspace is an error (the sandbox cannot promise what it hides).
Result<WorkspaceView> scan_workspace(const std::filesystem::path& workspace, const SandboxPlaces& places,
                                     size_t limit);

// The system's own files that the sandbox hides: the account files' secrets.
std::vector<std::filesystem::path> hidden_system_files();

// The bubblewrap arguments up to, not including, the command to run.
std::vector<std::string> sandbox_arguments(const SandboxRequest& request, const SandboxPlaces& places,
                                           const WorkspaceView& view);

// The whole environment of a sandboxed run: PATH, HOME, LANG, LC_*, TERM
// and TZ of the host (`inherited`, NAME=value texts), PWD, then `own` (what
// the tool sets), and for a shell line the git configuration of
// sandboxed_git_environment.
std::vector<std::pair<std::string, std::string>> sandbox_environment(
    const std::vector<std::string>& inherited, const SandboxRequest& request, const SandboxPlaces& places,
    const std::vector<std::pair<std::string, std::string>>& own);

// The environment of a shell line's git in the sandbox: configuration that
// empties the keys naming programs (fsmonitor, hooks, pager, editors,
// external diff, ssh, askpass, credential helpers, gpg, help viewers),
// refuses every transport, and finds the git of `tools_dir` first on PATH.
std::vector<std::pair<std::string, std::string>> sandboxed_git_environment(std::string_view path,
                                                                          const SandboxPlaces& places);

// The git that `tools_dir` holds: the real one (`real_git`), run with every
// filter, diff and merge driver that its configuration names emptied, and
// with external diffs and text conversion off for diff, log and show.
std::string git_shim_script(const std::filesystem::path& real_git);

// The first executable `name` in the folders of a PATH text.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view search_path);

// After a Python run: removes what it created in places that start
// programs (`before` is the view it ran with) and names them, relative to
// the workspace. A workspace grown past `limit` is searched no further.
std::vector<std::string> remove_new_program_places(const std::filesystem::path& workspace,
                                                   const SandboxPlaces& places, const WorkspaceView& before,
                                                   size_t limit);

class CommandSandbox {
 public:
  struct Settings {
    std::string search_path;  // where bubblewrap and git are looked for (the host's PATH)
    SandboxPlaces places;
    std::function<void(std::string)> log = [](std::string) {};  // why the sandbox cannot be made, once each
    size_t scan_limit = 100'000;  // entries of a workspace looked through
    std::filesystem::path gate_parent = {};  // where the network gate's folder goes; empty: the temp folder
  };

  explicit CommandSandbox(Settings settings) : settings_(std::move(settings)) {}

  // The host's sandbox: PATH and HOME of its environment, shims kept in
  // the first of `app_folders` (the data folder).
  static std::shared_ptr<CommandSandbox> for_host(std::vector<std::filesystem::path> app_folders,
                                                  std::function<void(std::string)> log);

  // A run ready to start, with the view it was given.
  struct Wrapped {
    ProcessSpec spec;
    WorkspaceView view;
  };

  // `inner` to be run inside a sandbox, or why none can be made. The first
  // call finds bubblewrap and tries it once, the first Python run opens the
  // network gate; later calls reuse the answers.
  Result<Wrapped> wrap(const ProcessSpec& inner, const SandboxRequest& request) const;

  // After a Python run wrapped with `wrapped`: see remove_new_program_places.
  std::vector<std::string> clean_up(const SandboxRequest& request, const Wrapped& wrapped) const;

  // Whether a run of `request` can be wrapped now (see wrap).
  Status holds(const SandboxRequest& request) const;

  const SandboxPlaces& places() const { return settings_.places; }

 private:
  struct Probe {
    std::filesystem::path bwrap;
    SandboxPlaces places;
  };
  const Result<Probe>& probe() const;
  Result<Probe> run_probe() const;
  const Result<std::unique_ptr<NetworkGate>>& gate() const;
  Result<SandboxPlaces> ready_places(const SandboxRequest& request) const;
  Result<WorkspaceView> view_of(const SandboxRequest& request, const SandboxPlaces& places) const;

  Settings settings_;
  mutable std::once_flag probed_;
  mutable std::optional<Result<Probe>> probe_;
  mutable std::once_flag gate_opened_;
  mutable std::optional<Result<std::unique_ptr<NetworkGate>>> gate_;
  mutable std::mutex scan_log_mutex_;
  mutable bool scan_logged_ = false;
};

// The application-wide sandbox of the shell and Python tools.
struct CommandSandboxState {
  std::shared_ptr<CommandSandbox> sandbox;
};

}  // namespace quirel
