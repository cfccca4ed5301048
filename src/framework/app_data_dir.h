// The folder under which the application keeps its own files, where Linux
// keeps such files: $XDG_DATA_HOME, else ~/.local/share.
#pragma once

#include <filesystem>
#include <optional>

namespace quirel {

// $XDG_DATA_HOME when it is an absolute path, otherwise HOME joined with
// ".local/share", or "." without a usable HOME (unset or not UTF-8), unless
// start-up chose another folder with use_app_data_dir. Creates nothing.
std::filesystem::path app_data_dir();

// Where earlier versions kept the folder: HOME joined with
// "Library/Application Support"; nothing without a usable HOME.
std::optional<std::filesystem::path> legacy_app_data_dir();

// Makes app_data_dir answer `folder` from now on (nothing: the answer that
// the environment gives). Call only at start, before any thread reads it.
void use_app_data_dir(std::optional<std::filesystem::path> folder);

}  // namespace quirel
