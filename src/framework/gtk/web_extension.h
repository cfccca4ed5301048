// The web process's side of the event channel (src/web_process/) is built as
// a WebKit extension and carried inside the executable, so that it always
// matches the host that talks to it, an update included. At start it is
// written out to a folder of its own, named by its digest.
#pragma once

#include <filesystem>

#include "framework/result.h"

namespace quirel {

// Writes the extension to `cache_dir`/web-extension-<digest>/ unless it is
// there already, removes the folders of other builds, and answers the folder
// to load extensions from. Errors: the system's text of a failed write.
Result<std::filesystem::path> install_web_extension(const std::filesystem::path& cache_dir);

}  // namespace quirel
