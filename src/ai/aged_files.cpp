/*
 * Walks one folder without descending and unlinks entries modified before a cut-off that is fixed
 * once, before the walk begins.
 */
#include "ai/aged_files.h"

#include <unistd.h>

namespace quirel::ai {

void remove_files_older_than(const std::filesystem::path& dir, std::chrono::seconds age) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  if (error) return;
  auto cut_off = fs::file_time_type::clock::now() - age;
  for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(error)) {
    if (error) return;
    // Separate from the walk's own error, so an entry that vanished meanwhile is skipped instead
    // of ending the walk.
    std::error_code unreadable;
    auto modified = fs::last_write_time(entry->path(), unreadable);
    if (unreadable) continue;
    // unlink, not remove: a folder is never deleted.
    if (modified < cut_off) ::unlink(entry->path().c_str());
  }
}

}  // namespace quirel::ai
