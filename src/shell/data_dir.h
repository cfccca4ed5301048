// Where the application keeps its own files: $HOME/Library/Application
// Support/quirel. Nothing here is created by app_data_dir itself.
#pragma once

#include <filesystem>

#include "framework/app_data_dir.h"

namespace quirel {

// app_data_dir()/"quirel", created (0700, for the secrets some files hold)
// when missing. A failure is not reported here: the read or write that
// follows fails instead.
std::filesystem::path quirel_dir();

}  // namespace quirel
