#include "ai/tools/command_sandbox.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <set>
#include <system_error>

#include "framework/files.h"
#include "framework/home.h"
#include "framework/utf8.h"
#include "workspace/path_guard.h"

namespace quirel {

namespace {

namespace fs = std::filesystem;

// Inside the private /tmp, so the sandboxed command can neither write to it
// nor find it anywhere else.
constexpr std::string_view kToolsMount = "/tmp/.quirel-tools";

// Credential files of common tools that the path guard's table leaves out.
constexpr std::array<std::string_view, 5> kHomeCredentials = {
    ".git-credentials", ".netrc", ".pgpass", ".local/share/keyrings", ".config/git/credentials",
};

// Keys that name a program git would run, each with a value that runs
// nothing (or fails), and the transports switched off: a safe line's git
// must not start what a repository's configuration chose.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kGitOverrides = {{
    {"core.fsmonitor", "false"},
    {"core.hooksPath", "/dev/null"},
    {"core.pager", "cat"},
    {"core.editor", "false"},
    {"sequence.editor", "false"},
    {"core.sshCommand", ""},
    {"core.gitProxy", ""},
    {"core.askPass", ""},
    {"core.alternateRefsCommand", ""},
    {"credential.helper", ""},
    {"gpg.program", "false"},
    {"gpg.openpgp.program", "false"},
    {"gpg.x509.program", "false"},
    {"gpg.ssh.program", "false"},
    {"log.showSignature", "false"},
    {"help.format", "man"},
    {"man.viewer", "man"},
    {"protocol.allow", "never"},
}};

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool inside(const fs::path& path, const fs::path& folder) {
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

// The folders whose own entries the path guard's table names: the account
// files' folder and the home folder's ones.
std::set<fs::path> folders_of_protected_places(const fs::path& home) {
  std::set<fs::path> folders;
  for (std::string_view pattern : PROTECTED_PATH_PATTERNS) {
    if (pattern.starts_with("/etc/")) folders.insert("/etc");
    else if (pattern.starts_with("/.") && !home.empty()) folders.insert((home / pattern.substr(1)).parent_path());
  }
  return folders;
}

std::vector<fs::path> private_folders(const SandboxPlaces& places) {
  std::vector<fs::path> folders = {"/tmp", "/run"};
  if (places.runtime_dir && present(*places.runtime_dir) &&
      std::none_of(folders.begin(), folders.end(), [&](const fs::path& f) { return inside(*places.runtime_dir, f); })) {
    folders.push_back(*places.runtime_dir);
  }
  return folders;
}

void add(std::vector<std::string>& args, std::initializer_list<std::string_view> words) {
  for (auto word : words) args.emplace_back(word);
}

// Links resolved: inside a private folder a link to a folder would come
// back as a folder of that name, and the run would see two names for one
// place.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::weakly_canonical(path, error);
  return error ? path : canonical;
}

std::vector<fs::path> resolved(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const auto& path : paths) out.push_back(resolved(path));
  return out;
}


}  // namespace

SandboxPlaces SandboxPlaces::of_host(const fs::path& app_folder) {
  SandboxPlaces places;
  if (auto home = home_variable(); home && !home->empty()) places.home = *home;
  places.app_folder = app_folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) places.runtime_dir = runtime;
  return places;
}

std::vector<fs::path> hidden_places(const SandboxPlaces& places) {
  std::vector<fs::path> hidden;
  for (const auto& folder : folders_of_protected_places(places.home)) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
      if (is_protected_path(entry->path()) && present(entry->path())) hidden.push_back(entry->path());
    }
  }
  if (!places.home.empty()) {
    for (auto name : kHomeCredentials) {
      if (present(places.home / name)) hidden.push_back(places.home / name);
    }
  }
  if (auto settings = places.app_folder / "ai-config.json"; !places.app_folder.empty() && present(settings)) {
    hidden.push_back(settings);
  }
  return hidden;
}

std::vector<std::string> sandbox_arguments(const SandboxRequest& given, const SandboxPlaces& places) {
  const SandboxRequest request{given.kind, resolved(given.workspace), resolved(given.writable), resolved(given.readable)};
  const bool python = request.kind == SandboxKind::Python;
  std::vector<std::string> args;
  add(args, {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"});
  auto privates = private_folders(places);
  for (const auto& folder : privates) add(args, {"--tmpfs", folder.native()});

  // What the private folders covered but the run needs, parents first.
  struct Bind {
    fs::path path;
    bool writable;
  };
  std::vector<Bind> binds;
  auto in_private = [&](const fs::path& path) {
    return std::any_of(privates.begin(), privates.end(), [&](const fs::path& folder) { return inside(path, folder); });
  };
  if (!places.home.empty() && in_private(places.home) && present(places.home)) binds.push_back({places.home, false});
  bool workspace_writable = python && std::find(request.writable.begin(), request.writable.end(),
                                                 request.workspace) != request.writable.end();
  if (!workspace_writable && in_private(request.workspace)) binds.push_back({request.workspace, false});
  if (python) {
    for (const auto& folder : request.writable) {
      if (present(folder)) binds.push_back({folder, true});
    }
    std::error_code error;
    auto resolver = fs::canonical("/etc/resolv.conf", error);
    if (!error && in_private(resolver)) binds.push_back({resolver, false});
  }
  for (const auto& file : request.readable) binds.push_back({file, false});
  std::stable_sort(binds.begin(), binds.end(), [](const Bind& a, const Bind& b) { return a.path < b.path; });
  for (const auto& bind : binds) add(args, {bind.writable ? "--bind" : "--ro-bind", bind.path.native(), bind.path.native()});

  for (const auto& place : hidden_places(places)) {
    std::error_code error;
    if (fs::is_directory(place, error)) add(args, {"--tmpfs", place.native()});
    else add(args, {"--dev-bind", "/dev/null", place.native()});
  }
  if (!python && !places.tools_dir.empty()) add(args, {"--ro-bind", places.tools_dir.native(), kToolsMount});
  // Matplotlib's cache would go to the read-only home and warn on every run.
  if (python) add(args, {"--setenv", "MPLCONFIGDIR", "/tmp"});

  add(args, {"--unshare-all"});
  if (python) add(args, {"--share-net"});
  add(args, {"--die-with-parent", "--new-session", "--cap-drop", "ALL", "--chdir", request.workspace.native()});
  return args;
}

std::vector<std::pair<std::string, std::string>> sandboxed_git_environment(
    const std::function<const char*(const char*)>& inherited, const SandboxPlaces& places) {
  size_t first = 0;
  if (const char* count = inherited("GIT_CONFIG_COUNT"); count && *count) {
    std::string_view text(count);
    std::from_chars(text.data(), text.data() + text.size(), first);
  }
  std::vector<std::pair<std::string, std::string>> env;
  size_t index = first;
  for (const auto& [key, value] : kGitOverrides) {
    env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(index), key);
    env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(index), value);
    ++index;
  }
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(index));
  if (!places.tools_dir.empty()) {
    const char* path = inherited("PATH");
    env.emplace_back("PATH", std::string(kToolsMount) + (path && *path ? ":" + std::string(path) : ""));
  }
  return env;
}

std::string git_shim_script(const fs::path& real_git) {
  std::string quoted = "'";
  for (char c : real_git.native()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // The options ahead of the subcommand (-C, --git-dir, -c ...) choose the
  // repository and add configuration: the query runs with them, and the
  // emptied keys come after them. The arguments are moved around in "$@"
  // only, so no text of theirs or of the configuration is ever evaluated.
  return "#!/bin/sh\n"
         "# git for the assistant's unasked commands: every filter, diff and merge\n"
         "# driver of the configuration emptied, diffs without external programs.\n"
         "set -f\n"
         "real=" + quoted + "\n"
         "total=$# options=0 value=\n"
         "for word do\n"
         "  if [ -n \"$value\" ]; then value=; options=$((options + 1)); continue; fi\n"
         "  case $word in\n"
         "    -C|-c|--git-dir|--work-tree|--namespace|--config-env|--super-prefix|--attr-source)\n"
         "      value=1; options=$((options + 1)) ;;\n"
         "    -*) options=$((options + 1)) ;;\n"
         "    *) break ;;\n"
         "  esac\n"
         "done\n"
         "drivers=$(\n"
         "  k=0; while [ $k -lt $options ]; do set -- \"$@\" \"$1\"; shift; k=$((k + 1)); done\n"
         "  shift $((total - options))\n"
         "  \"$real\" \"$@\" config --name-only --get-regexp "
         "'^(filter|diff|merge)\\..+\\.(clean|smudge|process|textconv|command|driver)$' 2>/dev/null)\n"
         "k=0; while [ $k -lt $options ]; do set -- \"$@\" \"$1\"; shift; k=$((k + 1)); done\n"
         "IFS='\n'\n"
         "for key in $drivers; do set -- \"$@\" -c \"$key=\"; done\n"
         "unset IFS\n"
         "k=0; while [ $k -lt $((total - options)) ]; do\n"
         "  set -- \"$@\" \"$1\"\n"
         "  if [ $k -eq 0 ]; then\n"
         "    case $1 in diff|log|show) set -- \"$@\" --no-ext-diff --no-textconv ;; esac\n"
         "  fi\n"
         "  shift; k=$((k + 1))\n"
         "done\n"
         "exec \"$real\" \"$@\"\n";
}

std::optional<fs::path> find_on_path(std::string_view name, std::string_view search_path) {
  if (name.empty()) return std::nullopt;
  for (size_t start = 0; start <= search_path.size();) {
    size_t colon = search_path.find(':', start);
    std::string_view folder = search_path.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (!folder.empty()) {
      fs::path candidate = fs::path(folder) / name;
      std::error_code error;
      if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

std::shared_ptr<CommandSandbox> CommandSandbox::for_host(const fs::path& app_folder,
                                                         std::function<void(std::string)> log) {
  const char* path = std::getenv("PATH");
  return std::make_shared<CommandSandbox>(
      Settings{path ? path : "", SandboxPlaces::of_host(app_folder), std::move(log)});
}

const Result<CommandSandbox::Probe>& CommandSandbox::probe() const {
  std::call_once(probed_, [this] {
    probe_.emplace(run_probe());
    if (!probe_->ok()) settings_.log(probe_->error());
  });
  return *probe_;
}

Result<CommandSandbox::Probe> CommandSandbox::run_probe() const {
  constexpr std::string_view kConsequence = "; commands that would run unasked ask first";
  auto bwrap = find_on_path("bwrap", settings_.search_path);
  if (!bwrap) return fail("sandbox unavailable: bwrap not found on PATH" + std::string(kConsequence));
  Probe found{*bwrap, settings_.places};
  found.places.tools_dir.clear();
  if (auto git = find_on_path("git", settings_.search_path); git && !settings_.places.app_folder.empty()) {
    fs::path tools = settings_.places.app_folder / "sandbox-tools";
    std::error_code error;
    fs::create_directories(tools, error);
    constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
    if (write_file_atomic(tools / "git", git_shim_script(*git))) {
      fs::permissions(tools / "git", kExecutable, error);
      if (!error) found.places.tools_dir = tools;
    }
  }
  auto args = sandbox_arguments({SandboxKind::Command, "/"}, found.places);
  args.insert(args.end(), {"--", "true"});
  auto tried = run_process(ProcessSpec{bwrap->native(), std::move(args)},
                           RunOptions{.time_limit = std::chrono::seconds(10)});
  if (!tried) return fail("sandbox unavailable: " + tried.error() + std::string(kConsequence));
  if (!tried->status.success()) {
    return fail("sandbox unavailable: bwrap could not make a sandbox: " +
                trim_white_space(utf8_lossy(tried->stderr_bytes)) + std::string(kConsequence));
  }
  return found;
}

Result<ProcessSpec> CommandSandbox::wrap(const ProcessSpec& inner, const SandboxRequest& request) const {
  const auto& probed = probe();
  if (!probed) return fail(probed.error());
  ProcessSpec outer{probed->bwrap.native(), sandbox_arguments(request, probed->places), inner.cwd, inner.set_env,
                    inner.unset_env};
  outer.args.push_back("--");
  outer.args.push_back(inner.program);
  outer.args.insert(outer.args.end(), inner.args.begin(), inner.args.end());
  if (request.kind == SandboxKind::Command) {
    auto git_env = sandboxed_git_environment([](const char* name) { return std::getenv(name); }, probed->places);
    outer.set_env.insert(outer.set_env.end(), git_env.begin(), git_env.end());
  }
  return outer;
}

}  // namespace quirel
