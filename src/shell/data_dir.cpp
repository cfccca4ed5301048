/*
 * Locates, creates and relocates the application's folder. adopt_legacy_data_folder must run
 * before the first quirel_dir call, because that call creates the new folder and an existing
 * target stops the adoption.
 */
#include "shell/data_dir.h"

#include <sys/stat.h>

#include <cstdio>
#include <system_error>

namespace quirel {

namespace fs = std::filesystem;

fs::path quirel_dir() {
  auto folder = app_data_dir() / "quirel";
  std::error_code ignored;
  if (!fs::is_directory(folder, ignored)) {
    // Parents get the default mode; only the last folder is made by mkdir, which sets 0700 from
    // the moment it exists.
    fs::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
  }
  return folder;
}

Status move_folder(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  if (error) return fail("Cannot create " + to.parent_path().string() + ": " + error.message());
  fs::rename(from, to, error);
  if (!error) return ok();
  if (error != std::errc::cross_device_link) return fail(error.message());

  // The copy is built beside the target, as "quirel.moving" for "quirel", so the final rename
  // stays within one file system and a half-finished copy never appears under the real name.
  // Leftovers of an interrupted run are cleared first.
  auto staging = to;
  staging += ".moving";
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  fs::copy(from, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (!error) fs::rename(staging, to, error);
  if (error) {
    fs::remove_all(staging, ignored);
    return fail("Cannot copy to " + to.string() + ": " + error.message());
  }
  fs::remove_all(from, ignored);
  return ok();
}

void adopt_legacy_data_folder() {
  auto legacy = legacy_app_data_dir();
  if (!legacy) return;
  auto from = *legacy / "quirel";
  auto to = app_data_dir() / "quirel";
  std::error_code error;
  // symlink_status does not follow links, so even a dangling link at the new place counts as
  // occupied.
  if (!fs::is_directory(from, error) || fs::exists(fs::symlink_status(to, error))) return;
  if (auto moved = move_folder(from, to); !moved) {
    std::fprintf(stderr, "[data] Cannot move %s to %s: %s. Using the old folder.\n", from.c_str(), to.c_str(),
                 moved.error().c_str());
    use_app_data_dir(*legacy);
    return;
  }
  std::fprintf(stderr, "[data] Moved %s to %s\n", from.c_str(), to.c_str());
  if (fs::exists(fs::symlink_status(from, error))) {
    std::fprintf(stderr, "[data] The old folder %s could not be removed\n", from.c_str());
    return;
  }
  // The folders above it were made for the application alone on Linux: drop
  // them once empty (a folder that holds anything else stays).
  fs::remove(*legacy, error);
  fs::remove(legacy->parent_path(), error);
}

}  // namespace quirel
