/*
 * Asks the dialogs for one file or folder and returns the first path chosen.
 */
#include "workspace/open_panel.h"

namespace quirel {

std::optional<std::string> open_file_or_dir(Dialogs& dialogs) {
  OpenDialogOptions options;
  options.file_or_directory = true;
  auto chosen = dialogs.open(options);
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

}  // namespace quirel
