// The one-at-a-time set-up of the private Python runtime: download, digest
// check, unpacking and the scientific packages, with its progress events.
#pragma once

#include <filesystem>
#include <string_view>

#include "framework/app_handle.h"
#include "framework/result.h"

namespace quirel {

// "python-setup-progress" {status, progress, message}; progress 0 to 1.
void emit_progress(const AppHandle& app, std::string_view status, std::string_view message, double progress);

// Sets up the runtime of the PythonSetupState and answers the interpreter's
// path. A second caller while one runs fails at once with "Python
// environment setup already in progress"; every other failure also sends an
// "error" event first.
Result<std::filesystem::path> do_setup(const AppHandle& app);

}  // namespace quirel
