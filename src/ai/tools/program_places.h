// The one table of places whose contents configure or start programs that
// the app or the desktop runs later, outside any sandbox: a repository's
// configuration and hooks, shell start files, ssh's configuration, and for
// a workspace that holds the home folder its dot entries (autostart,
// systemd units, desktop entries, git configuration), the user's data and
// configuration homes and so the app's own data folder. The writing tools
// refuse them; a Python run finds them read-only and leaves none behind.
#pragma once

#include <filesystem>
#include <optional>

namespace quirel {

struct ProgramPlaces {
  std::filesystem::path home;         // HOME
  std::filesystem::path data_home;    // the app's data folders live here
  std::filesystem::path config_home;  // XDG_CONFIG_HOME or ~/.config

  // From the environment.
  static ProgramPlaces of_host();
};

// Whether `resolved` (canonical, inside the canonical `workspace`) lies in
// one of the table's places. Names are compared case-insensitively.
bool starts_programs(const std::filesystem::path& resolved, const std::filesystem::path& workspace,
                     const ProgramPlaces& places);

// The folder that a ".git" file names ("gitdir: <path>"), when it lies
// inside the canonical `workspace`: it holds the repository's configuration
// and hooks.
std::optional<std::filesystem::path> linked_repository(const std::filesystem::path& git_file,
                                                       const std::filesystem::path& workspace);

// Whether `resolved` lies in a folder that a ".git" file names, of the
// workspace or of a folder on the way from it to `resolved`.
bool in_linked_repository(const std::filesystem::path& resolved, const std::filesystem::path& workspace);

}  // namespace quirel
