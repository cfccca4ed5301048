// The open panel: the user picks one file, or a folder, to open.
#pragma once

#include <optional>
#include <string>

#include "framework/dialogs.h"

namespace quirel {

// Blocks until the user answers, so never call it on the main thread. The
// chosen path, or nothing when the panel was cancelled.
std::optional<std::string> open_file_or_dir(Dialogs& dialogs);

}  // namespace quirel
