/*
 * Runs a program under bwrap, which shows it read-only system folders, emptied private folders and
 * the workspace with its hidden entries covered. CommandSandbox tests once whether bwrap works;
 * wrap() then scans the workspace, turns the result into bwrap arguments and gives the run a
 * filtered environment. After a Python run clean_up() scans again and deletes program-starting
 * places that are new. bwrap carries out its mounts in the order given and a later one covers an
 * earlier one, so the order in sandbox_arguments decides what a run sees.
 */
#include "ai/tools/command_sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <system_error>

#include "ai/tools/sandbox.h"
#include "framework/files.h"
#include "framework/home.h"
#include "framework/utf8.h"
#include "workspace/path_guard.h"

extern char** environ;

namespace quirel {

namespace {

namespace fs = std::filesystem;

// Inside the private /tmp, so the sandboxed command can neither write to it
// nor find it anywhere else.
constexpr std::string_view kToolsMount = "/tmp/.quirel-tools";

// Where a run without a workspace starts: its own empty /tmp.
constexpr std::string_view kNoWorkspace = "/tmp";

// The system folders a run sees, read-only; links among them (a merged
// /usr) are made again as links.
constexpr std::array<std::string_view, 9> kSystemFolders = {"/usr", "/bin", "/sbin", "/lib", "/lib32",
                                                            "/lib64", "/libx32", "/etc", "/opt"};

// Emptied inside: what /run and /tmp hold on the host (the display's and
// the session bus's sockets among them) is out of sight.
constexpr std::array<std::string_view, 2> kPrivateFolders = {"/tmp", "/run"};

// The account files' secrets beyond the path guard's own /etc entries.
constexpr std::array<std::string_view, 5> kSystemSecrets = {"/etc/gshadow", "/etc/gshadow-", "/etc/ssl/private",
                                                            "/etc/security/opasswd", "/etc/sudoers"};

// Host variables a run keeps; LC_* too.
constexpr std::array<std::string_view, 6> kKeptVariables = {"PATH", "HOME", "LANG", "LANGUAGE", "TERM", "TZ"};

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

// lstat does not follow links, so a dangling link counts as present.
bool present(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A link to a folder does not count as one here, unlike with fs::is_directory.
bool is_real_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Copies each word, so a view may point at a temporary of the calling expression, as
// read_symlink's result is.
void add(std::vector<std::string>& args, std::initializer_list<std::string_view> words) {
  for (auto word : words) args.emplace_back(word);
}

// Links resolved: a bind at a link's name would show a second name for one
// place.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  // Also takes a path whose tail does not exist. On an error the path stays as given, and
  // comparisons then go by that text.
  auto canonical = fs::weakly_canonical(path, error);
  return error ? path : canonical;
}

std::vector<fs::path> resolved(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const auto& path : paths) out.push_back(resolved(path));
  return out;
}

bool inside_any(const fs::path& path, const std::vector<fs::path>& folders) {
  return std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) { return is_within(path, f); });
}

std::vector<fs::path> private_folders(const SandboxPlaces& places) {
  std::vector<fs::path> folders(kPrivateFolders.begin(), kPrivateFolders.end());
  // A home of "/" is left out, since a tmpfs there would cover everything mounted before it.
  if (places.home.is_absolute() && places.home != "/") folders.push_back(places.home);
  return folders;
}

// A folder is covered with an empty tmpfs. Other entries cannot carry one, so /dev/null is bound
// over them, with device access, and they read as empty.
void hide(std::vector<std::string>& args, const fs::path& place) {
  if (is_real_folder(place)) add(args, {"--tmpfs", place.native()});
  else add(args, {"--dev-bind", "/dev/null", place.native()});
}

// Whether `entry` (inside `root`) is hidden from a run.
bool hidden_entry(const fs::path& entry, const fs::path& relative, const fs::path& root, const SandboxPlaces& places) {
  // The entry is judged as if the workspace were the root of the file system: "etc/x" is tested as
  // "/etc/x". The folders above the workspace are judged once, in scan_workspace.
  if (is_protected_path(fs::path("/") / relative)) return true;
  // An exact match is enough: the walk does not go into a hidden folder, so nothing below it gets
  // here.
  if (std::find(places.app_folders.begin(), places.app_folders.end(), entry) != places.app_folders.end()) return true;
  // The home folder's own dot entries hold every program's configuration
  // and secrets, and the web view's and the desktop's storage.
  return !places.home.empty() && entry.parent_path() == places.home && is_within(places.home, root) &&
         entry.filename().native().starts_with('.');
}

// One walk over a workspace. `root` and `places` are references and must outlive it; `seen` counts
// the entries of all levels together, and `view` gathers the result.
struct Scan {
  const fs::path& root;
  const SandboxPlaces& places;
  size_t limit;
  size_t seen = 0;
  WorkspaceView view;

  // Adds the repository that linked_repository finds for the file, once, even when several files
  // lead to it.
  void keep_linked_repository(const fs::path& git_file) {
    auto repository = linked_repository(git_file, root);
    if (repository && std::find(view.read_only.begin(), view.read_only.end(), *repository) == view.read_only.end()) {
      view.read_only.push_back(*repository);
    }
  }

  // False when the limit was passed.
  bool walk(const fs::path& folder, bool under_read_only) {
    std::error_code error;
    // An error ends the listing of this folder but not the walk: the result is still true, because
    // false stands for the limit alone.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      // Exactly `limit` entries are allowed: with a limit of 2 the third one ends the walk.
      if (++seen > limit) return false;
      const fs::path& entry = it->path();
      auto relative = entry.lexically_relative(root);
      if (hidden_entry(entry, relative, root, places)) {
        view.hidden.push_back(entry);
        // Listed as read-only too, because remove_new_program_places compares that list alone. The
        // cover still wins in the sandbox, where hiding comes after the read-only binds.
        if (!under_read_only && starts_programs(entry, root, places.programs)) view.read_only.push_back(entry);
        continue;
      }
      // A read-only bind covers the whole folder, so nothing below it is listed again. The walk
      // still goes in, for entries that must be hidden.
      bool read_only = !under_read_only && starts_programs(entry, root, places.programs);
      if (read_only) view.read_only.push_back(entry);
      if (read_only && it->is_regular_file(error)) keep_linked_repository(entry);
      // Links are not followed: one could lead out of the workspace or back to a folder above and
      // never end.
      if (is_real_folder(entry) && !walk(entry, under_read_only || read_only)) return false;
    }
    return true;
  }
};

}  // namespace

// The home and application folders are resolved here because hidden_entry compares them with
// scanned paths by equality. `home` stays empty when the variable is unset or empty.
SandboxPlaces SandboxPlaces::of_host(std::vector<fs::path> app_folders) {
  SandboxPlaces places;
  if (auto home = home_variable(); home && !home->empty()) places.home = resolved(*home);
  places.app_folders = resolved(app_folders);
  places.programs = ProgramPlaces::of_host();
  return places;
}

std::vector<fs::path> hidden_system_files() {
  std::vector<fs::path> hidden;
  std::error_code error;
  // Looks at the direct entries of /etc only. A folder that cannot be listed adds nothing and is
  // no error.
  for (fs::directory_iterator entry("/etc", error), end; !error && entry != end; entry.increment(error)) {
    if (is_protected_path(entry->path())) hidden.push_back(entry->path());
  }
  for (auto secret : kSystemSecrets) {
    // Absent files are left out: /etc is bound read-only, so bwrap could not create the missing
    // mount point and would fail.
    if (present(secret)) hidden.emplace_back(secret);
  }
  for (fs::directory_iterator entry("/etc/ssh", error), end; !error && entry != end; entry.increment(error)) {
    // Takes "ssh_host_rsa_key" but not "ssh_host_rsa_key.pub".
    if (entry->path().filename().native().ends_with("_key")) hidden.push_back(entry->path());
  }
  return hidden;
}

Result<WorkspaceView> scan_workspace(const fs::path& workspace, const SandboxPlaces& places, size_t limit) {
  // A run without a workspace is no failure; it has nothing to hide or keep read-only.
  if (workspace.empty()) return WorkspaceView{};
  const fs::path root = resolved(workspace);
  // The walk judges only what lies below the root, so the root itself has to be judged here.
  if (is_protected_path(root) || inside_any(root, places.app_folders)) {
    return fail("the workspace is itself a protected place");
  }
  Scan scan{root, places, limit};
  // A scan cut short is an error and not a partial view, which would leave the entries not reached
  // uncovered.
  if (!scan.walk(root, false)) {
    return fail("the workspace has more than " + std::to_string(limit) + " entries to look through");
  }
  return std::move(scan.view);
}

// Gives the options only; the caller adds "--" and the program. The blocks below build on each
// other's mounts and cannot be reordered freely.
std::vector<std::string> sandbox_arguments(const SandboxRequest& given, const SandboxPlaces& places,
                                           const WorkspaceView& view) {
  // Resolved once more, so that the comparisons below and the paths in `view` speak of the same
  // places.
  const SandboxRequest request{given.kind, resolved(given.workspace), resolved(given.writable), resolved(given.readable)};
  const bool python = request.kind == SandboxKind::Python;
  std::vector<std::string> args;
  for (std::string_view folder : kSystemFolders) {
    std::error_code error;
    auto status = fs::symlink_status(folder, error);
    if (error) continue;
    // On a merged /usr, where /bin links to usr/bin, this gives "--symlink usr/bin /bin". A folder
    // the host lacks gets no argument.
    if (fs::is_symlink(status)) add(args, {"--symlink", fs::read_symlink(folder, error).native(), folder});
    else if (fs::is_directory(status)) add(args, {"--ro-bind", folder, folder});
  }

  // A Command run gets its workspace read-only even if the request lists it as writable.
  const bool workspace_writable =
      python && std::find(request.writable.begin(), request.writable.end(), request.workspace) != request.writable.end();
  auto bind_workspace = [&] {
    add(args, {workspace_writable ? "--bind" : "--ro-bind", request.workspace.native(), request.workspace.native()});
  };
  const auto privates = private_folders(places);
  const bool has_workspace = !request.workspace.empty();
  // A workspace inside a private folder must be bound after that folder is emptied, or the tmpfs
  // would cover it: for home /home/u and workspace /home/u/p, "--tmpfs /home/u" comes first. For
  // workspace /home the order turns round, so that /home/u is emptied inside it.
  const bool workspace_in_private = inside_any(request.workspace, privates);
  if (has_workspace && !workspace_in_private) bind_workspace();
  for (const auto& folder : privates) add(args, {"--tmpfs", folder.native()});
  if (has_workspace && workspace_in_private) bind_workspace();
  // Puts git's settings back into the emptied home. When the home folder lies in the workspace
  // this is skipped, since .gitconfig is then among the dot entries that the scan hides.
  if (!places.home.empty() && !(has_workspace && is_within(places.home, request.workspace))) {
    fs::path git_config = places.home / ".gitconfig";
    std::error_code error;
    if (fs::is_regular_file(git_config, error)) add(args, {"--ro-bind", git_config.native(), git_config.native()});
  }

  // Needed for Python alone, as a Command run's workspace is read-only as a whole.
  if (python) {
    for (const auto& place : view.read_only) add(args, {"--ro-bind", place.native(), place.native()});
  }
  // Hiding follows the read-only binds because a place can be in both lists, and the later mount
  // is the one seen.
  for (const auto& place : hidden_system_files()) hide(args, place);
  for (const auto& place : view.hidden) hide(args, place);

  if (python) {
    // After the hiding, so that a writable folder asked for inside a hidden place shows through.
    for (const auto& folder : request.writable) {
      if (folder != request.workspace) add(args, {"--bind", folder.native(), folder.native()});
    }
  }
  auto readable = request.readable;
  // Paths sort by their parts, so /a comes before /a/b. The other way round, the bind of /a would
  // cover that of /a/b.
  std::sort(readable.begin(), readable.end());
  for (const auto& place : readable) add(args, {"--ro-bind", place.native(), place.native()});
  // The tools mount lies in /tmp and has to follow the tmpfs made there.
  if (!python && !places.tools_dir.empty()) add(args, {"--ro-bind", places.tools_dir.native(), kToolsMount});
  if (python && !places.gate_dir.empty()) add(args, {"--ro-bind", places.gate_dir.native(), kGateMount});

  // --unshare-all takes away the host's network as well, --die-with-parent ends the run when its
  // parent ends, and --new-session cuts it off from the controlling terminal.
  add(args, {"--dev", "/dev", "--proc", "/proc", "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop",
             "ALL", "--chdir", has_workspace ? request.workspace.native() : std::string(kNoWorkspace)});
  return args;
}

// Git reads numbered pairs from its environment and lets them override its configuration files.
// The 18 entries become KEY_0 and VALUE_0 to KEY_17 and VALUE_17, with a COUNT of 18; a count too
// low would make git ignore the rest.
std::vector<std::pair<std::string, std::string>> sandboxed_git_environment(std::string_view path,
                                                                          const SandboxPlaces& places) {
  std::vector<std::pair<std::string, std::string>> env;
  size_t index = 0;
  for (const auto& [key, value] : kGitOverrides) {
    env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(index), key);
    env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(index), value);
    ++index;
  }
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(index));
  if (!places.tools_dir.empty()) {
    // Puts the shim's folder first, so that "git" finds it: "/usr/bin" becomes
    // "/tmp/.quirel-tools:/usr/bin". An empty path adds no colon, since an empty element would
    // mean the current folder.
    env.emplace_back("PATH", std::string(kToolsMount) + (path.empty() ? "" : ":" + std::string(path)));
  }
  return env;
}

// Builds the list in layers, each replacing equal names of the one before: kept host variables,
// PWD, the settings of the kind of run, and last `own`, which therefore has the final say.
std::vector<std::pair<std::string, std::string>> sandbox_environment(
    const std::vector<std::string>& inherited, const SandboxRequest& request, const SandboxPlaces& places,
    const std::vector<std::pair<std::string, std::string>>& own) {
  std::vector<std::pair<std::string, std::string>> env;
  auto set = [&](std::string name, std::string value) {
    auto same = std::find_if(env.begin(), env.end(), [&](const auto& entry) { return entry.first == name; });
    if (same != env.end()) same->second = std::move(value);
    else env.emplace_back(std::move(name), std::move(value));
  };
  for (const auto& entry : inherited) {
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    std::string name = entry.substr(0, equals);
    bool kept = name.starts_with("LC_") ||
                std::find(kKeptVariables.begin(), kKeptVariables.end(), name) != kKeptVariables.end();
    if (kept) set(name, entry.substr(equals + 1));
  }
  set("PWD", request.workspace.empty() ? std::string(kNoWorkspace) : resolved(request.workspace).native());
  if (request.kind == SandboxKind::Command) {
    // The iterator is used only while the list is being made; set() may grow `env` afterwards and
    // invalidate it.
    auto path = std::find_if(env.begin(), env.end(), [](const auto& entry) { return entry.first == "PATH"; });
    for (auto& [name, value] : sandboxed_git_environment(path == env.end() ? "" : path->second, places)) {
      set(std::move(name), std::move(value));
    }
  } else {
    // Matplotlib's cache would go to the empty home and warn on every run.
    set("MPLCONFIGDIR", "/tmp");
    set("PYTHONNOUSERSITE", "1");
  }
  for (const auto& [name, value] : own) set(name, value);
  return env;
}

// Writes a shell script that stands in for git. For "git -C x diff" it counts two leading option
// words, asks the configuration for driver keys with them, then runs "-C x", a "-c key=" for each
// key found, and "diff --no-ext-diff --no-textconv". set -f and the newline in IFS keep a key with
// a space or a star whole. The real git is called by the given path, since its bare name would
// find this script again.
std::string git_shim_script(const fs::path& real_git) {
  std::string quoted = "'";
  // Inside single quotes only a quote needs care: it closes the text, adds an escaped quote and
  // opens it again, so o'k becomes 'o'\''k'.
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

// Searches the folders from left to right, as a shell does, but skips empty elements, which a
// shell reads as the current folder.
std::optional<fs::path> find_on_path(std::string_view name, std::string_view search_path) {
  if (name.empty()) return std::nullopt;
  for (size_t start = 0; start <= search_path.size();) {
    size_t colon = search_path.find(':', start);
    std::string_view folder = search_path.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (!folder.empty()) {
      fs::path candidate = fs::path(folder) / name;
      std::error_code error;
      // Folders pass X_OK too, hence the test for a regular file.
      if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

// Scans again after a run and deletes each program-starting place that `before` does not list.
// `before` must come from a scan of the same workspace with the same places, or old entries would
// count as new.
std::vector<std::string> remove_new_program_places(const fs::path& workspace, const SandboxPlaces& places,
                                                   const WorkspaceView& before, size_t limit) {
  // Resolved as in scan_workspace, so that unchanged entries have equal paths in both views.
  const fs::path root = resolved(workspace);
  Scan scan{root, places, limit};
  scan.walk(root, false);
  std::vector<std::string> removed;
  for (const auto& place : scan.view.read_only) {
    if (std::find(before.read_only.begin(), before.read_only.end(), place) != before.read_only.end()) continue;
    std::error_code error;
    // For a link this removes the link itself and not what it points to.
    fs::remove_all(place, error);
    removed.push_back(path_text(place.lexically_relative(root)));
  }
  // In name order, whatever order the file system lists them in.
  std::sort(removed.begin(), removed.end());
  return removed;
}

std::shared_ptr<CommandSandbox> CommandSandbox::for_host(std::vector<fs::path> app_folders,
                                                         std::function<void(std::string)> log) {
  // An unset PATH becomes an empty search path, on which nothing is found, so the probe then
  // fails.
  const char* path = std::getenv("PATH");
  return std::make_shared<CommandSandbox>(
      Settings{path ? path : "", SandboxPlaces::of_host(std::move(app_folders)), std::move(log)});
}

// The first caller does the probe while others wait, and the outcome is kept for good: a failure
// is logged once and not tried again. The reference stays good as long as the sandbox lives.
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
  // Stays empty until the shim is in place. An empty tools_dir means no mount and no PATH entry,
  // so the two cannot disagree.
  found.places.tools_dir.clear();
  const auto& app_folders = settings_.places.app_folders;
  if (auto git = find_on_path("git", settings_.search_path); git && !app_folders.empty()) {
    fs::path tools = app_folders.front() / "sandbox-tools";
    std::error_code error;
    fs::create_directories(tools, error);
    constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
    // The folder counts only when the script was written and made executable; otherwise commands
    // run with the plain git and the environment overrides.
    if (write_file_atomic(tools / "git", git_shim_script(*git))) {
      fs::permissions(tools / "git", kExecutable, error);
      if (!error) found.places.tools_dir = tools;
    }
  }
  // Only a real start shows whether the system lets bwrap make its namespaces, so "true" is run
  // with the arguments of a Command run and an empty view. The time limit matters because every
  // caller waits for this result.
  auto args = sandbox_arguments({SandboxKind::Command, "/"}, found.places, {});
  args.insert(args.end(), {"--", "true"});
  auto tried = run_process(ProcessSpec{bwrap->native(), std::move(args)},
                           RunOptions{.time_limit = std::chrono::seconds(10)});
  if (!tried) return fail("sandbox unavailable: " + tried.error() + std::string(kConsequence));
  // bwrap passes on its program's exit status and "true" gives 0, so a failing status points to
  // the sandbox, and stderr says why.
  if (!tried->status.success()) {
    return fail("sandbox unavailable: bwrap could not make a sandbox: " +
                trim_white_space(utf8_lossy(tried->stderr_bytes)) + std::string(kConsequence));
  }
  return found;
}

// Opened at the first Python request and then shared by all later ones; like the probe, a failure
// is kept and logged once.
const Result<std::unique_ptr<NetworkGate>>& CommandSandbox::gate() const {
  std::call_once(gate_opened_, [this] {
    std::error_code error;
    fs::path parent = settings_.gate_parent.empty() ? fs::temp_directory_path(error) : settings_.gate_parent;
    gate_.emplace(NetworkGate::open(parent));
    if (!gate_->ok()) {
      // The new text is complete before emplace destroys the result it quotes.
      gate_.emplace(fail("network gate unavailable: " + gate_->error() + "; Python scripts ask first"));
      settings_.log(gate_->error());
    }
  });
  return *gate_;
}

Result<SandboxPlaces> CommandSandbox::ready_places(const SandboxRequest& request) const {
  const auto& probed = probe();
  if (!probed) return fail(probed.error());
  // A copy, so that the gate's folder is added for this request and the shared probe result stays
  // as it was.
  auto places = probed->places;
  if (request.kind == SandboxKind::Python) {
    const auto& opened = gate();
    if (!opened) return fail(opened.error());
    places.gate_dir = (*opened)->folder();
  }
  return places;
}

Result<WorkspaceView> CommandSandbox::view_of(const SandboxRequest& request, const SandboxPlaces& places) const {
  // Scanned anew on each call, because the workspace changes between runs.
  auto view = scan_workspace(request.workspace, places, settings_.scan_limit);
  if (view) return view;
  std::string why = "sandbox cannot hold this workspace: " + view.error() + "; commands that would run unasked ask first";
  std::lock_guard lock(scan_log_mutex_);
  // Each caller gets the error but only the first is logged. The log function runs under the mutex
  // and must not come back here.
  if (!std::exchange(scan_logged_, true)) settings_.log(why);
  return fail(why);
}

// Makes the same preparations as wrap without building a command. A later wrap can still fail,
// since it scans the workspace again.
Status CommandSandbox::holds(const SandboxRequest& request) const {
  auto places = ready_places(request);
  if (!places) return fail(places.error());
  if (auto view = view_of(request, *places); !view) return fail(view.error());
  return ok();
}

// Turns `inner` into a bwrap call and returns it with the view it was built from, which clean_up
// needs after the run.
Result<CommandSandbox::Wrapped> CommandSandbox::wrap(const ProcessSpec& inner, const SandboxRequest& request) const {
  auto places = ready_places(request);
  if (!places) return fail(places.error());
  auto view = view_of(request, *places);
  if (!view) return fail(view.error());
  std::vector<std::string> inherited;
  for (char** entry = environ; entry && *entry; ++entry) inherited.emplace_back(*entry);
  Wrapped wrapped{ProcessSpec{probe()->bwrap.native(), sandbox_arguments(request, *places, *view), inner.cwd},
                  std::move(view).value()};
  ProcessSpec& outer = wrapped.spec;
  outer.set_env = sandbox_environment(inherited, request, *places, inner.set_env);
  // Every inherited name is listed, the kept ones too, so that nothing passes through by default.
  // This needs set_env to win for a name that is in both lists.
  for (const auto& entry : inherited) outer.unset_env.push_back(entry.substr(0, entry.find('=')));
  // Ends bwrap's own options, so what follows is taken as the program and its arguments.
  outer.args.push_back("--");
  outer.args.push_back(inner.program);
  if (request.kind == SandboxKind::Python) {
    // The interpreter runs the forwarder first and hands it the real call: "python3 a.py" becomes
    // "python3 -c <forwarder> python3 a.py".
    outer.args.insert(outer.args.end(), {"-c", gate_forwarder_script(), inner.program});
  }
  outer.args.insert(outer.args.end(), inner.args.begin(), inner.args.end());
  return wrapped;
}

// To be called after the run has ended, with the request and result of its wrap. Command runs
// return at once, as they cannot write to the workspace.
std::vector<std::string> CommandSandbox::clean_up(const SandboxRequest& request, const Wrapped& wrapped) const {
  if (request.kind != SandboxKind::Python || request.workspace.empty()) return {};
  return remove_new_program_places(request.workspace, probe()->places, wrapped.view, settings_.scan_limit);
}

}  // namespace quirel
