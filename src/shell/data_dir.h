// Where the application keeps its own files: $HOME/Library/Application
// Support/quirel. Nothing here is created by app_data_dir itself.
#pragma once

#include <filesystem>

namespace quirel {

// HOME joined with "Library/Application Support", or "." without a usable HOME.
std::filesystem::path app_data_dir();

// app_data_dir()/"quirel", created (0700, for the secrets some files hold)
// when missing. A failure is not reported here: the read or write that
// follows fails instead.
std::filesystem::path quirel_dir();

}  // namespace quirel
