/*
 * Decides by path whether a file could configure or start programs. of_host gathers the user's
 * folders in canonical form, and starts_programs compares a path with them and with the name
 * table. Repositories kept elsewhere through a ".git" file need a look at the disk, which
 * in_linked_repository does with linked_repository; starts_programs does not include that check.
 */
#include "ai/tools/program_places.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "ai/tools/sandbox.h"
#include "framework/app_data_dir.h"
#include "framework/home.h"
#include "framework/utf8.h"
#include "workspace/path_guard.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

// Any entry of these names, at any depth.
constexpr std::array<std::string_view, 11> kProgramNames = {
    ".git",      ".ssh",    ".bashrc", ".profile",  ".bash_profile", ".bash_login",
    ".bash_logout", ".zshrc", ".zprofile", ".zshenv", ".zlogin",
};

// Whole components are compared, so "sub/.GIT/config" matches and ".gitignore" does not.
bool names_program_place(const fs::path& relative) {
  return std::any_of(relative.begin(), relative.end(), [](const fs::path& component) {
    std::string name = component.native();
    lower_ascii_letters(name);  // every name of the table is ASCII
    return std::find(kProgramNames.begin(), kProgramNames.end(), name) != kProgramNames.end();
  });
}

// An empty or relative folder holds nothing, so an unknown place refuses no path.
bool inside_existing(const fs::path& path, const fs::path& folder) {
  return !folder.empty() && folder.is_absolute() && is_within(path, folder);
}

}  // namespace

ProgramPlaces ProgramPlaces::of_host() {
  ProgramPlaces places;
  if (auto home = home_variable(); home && !home->empty()) places.home = *home;
  places.data_home = app_data_dir();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') places.config_home = config;
  else if (!places.home.empty()) places.config_home = places.home / ".config";
  for (auto* path : {&places.home, &places.data_home, &places.config_home}) {
    std::error_code error;
    // Callers pass canonical paths, so a home reached through a link would not match unless
    // resolved here; on an error the path stays as it was.
    if (auto canonical = fs::weakly_canonical(*path, error); !error && !path->empty()) *path = canonical;
  }
  return places;
}

bool starts_programs(const fs::path& resolved, const fs::path& workspace, const ProgramPlaces& places) {
  if (names_program_place(resolved.lexically_relative(workspace))) return true;
  if (inside_existing(resolved, places.data_home) || inside_existing(resolved, places.config_home)) return true;
  // Dot entries of the home count only when the workspace holds the home: with workspace /home and
  // home /home/u, /home/u/.local/x is refused and /home/u/notes/x is not.
  if (places.home.empty() || !is_within(places.home, workspace) || !is_within(resolved, places.home)) return false;
  auto below_home = resolved.lexically_relative(places.home);
  return !below_home.empty() && below_home.begin()->native().starts_with('.');
}

std::optional<fs::path> linked_repository(const fs::path& git_file, const fs::path& workspace) {
  std::ifstream in(git_file);
  std::string line;
  if (!std::getline(in, line) || !line.starts_with("gitdir:")) return std::nullopt;
  fs::path named = trim_white_space(line.substr(7));
  // A relative name counts from the ".git" file's folder: "gitdir: ../store/a" in /w/a/.git names
  // /w/store/a.
  if (named.is_relative()) named = git_file.parent_path() / named;
  auto canonical = canonical_path(named);
  // The workspace itself is turned down as a repository, since every path in it would then count
  // as inside one.
  if (!canonical || !is_within(*canonical, workspace) || *canonical == workspace) return std::nullopt;
  return canonical;
}

bool in_linked_repository(const fs::path& resolved, const fs::path& workspace) {
  // Climbs from the parent folder up to and including the workspace; the test for a folder that is
  // its own parent ends the climb at the root.
  for (fs::path folder = resolved.parent_path(); is_within(folder, workspace); folder = folder.parent_path()) {
    std::error_code error;
    if (fs::is_regular_file(folder / ".git", error)) {
      if (auto repository = linked_repository(folder / ".git", workspace); repository && is_within(resolved, *repository)) {
        return true;
      }
    }
    if (folder == workspace || folder == folder.parent_path()) break;
  }
  return false;
}

}  // namespace quirel
