// Where the application keeps its own files: app_data_dir()/quirel
// ($XDG_DATA_HOME/quirel or ~/.local/share/quirel).
#pragma once

#include <filesystem>

#include "framework/app_data_dir.h"
#include "framework/result.h"

namespace quirel {

// app_data_dir()/"quirel", created (0700, for the secrets some files hold)
// when missing. A failure is not reported here: the read or write that
// follows fails instead.
std::filesystem::path quirel_dir();

// Moves the folder `from` to `to`, which must not exist yet: a rename, or
// across file systems a copy (renamed into place once whole) and the removal
// of `from`. On failure `from` is as it was and `to` does not exist. A
// `from` that cannot be removed after the copy is left behind.
Status move_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// At start: the application's folder at the place earlier versions used
// (legacy_app_data_dir) is moved to app_data_dir when nothing is there yet.
// When the move fails, the process keeps using the old place and says why
// on standard error.
void adopt_legacy_data_folder();

}  // namespace quirel
