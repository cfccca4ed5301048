// Putting content on disk: `save_file` stores an open document's text over
// the existing file, `write_file` stores raw bytes (exports, pasted images)
// at a path that may not exist yet. Both replace the file atomically (a
// temporary file beside it, flushed and renamed; an existing file keeps its
// mode, owner and group), so a failure never leaves a truncated file; a file
// with other hard links or in a folder that takes no new files is written in
// place instead. A symbolic link at the
// final component is written through, and its target must pass the guard.
#pragma once

#include <filesystem>
#include <string_view>

#include "framework/files.h"
#include "framework/result.h"

namespace quirel {

// Replaces the file's bytes atomically, keeping its mode; a file the user
// may not write is refused first, as writing it in place would be. The
// user's own saves share the new content with the file's other hard links;
// the assistant's writes detach, so a link to a file elsewhere never
// carries them out. No guard: the caller has vetted the path. The error is
// the operating system's text.
Status replace_file_bytes(const std::filesystem::path& path, std::string_view bytes,
                          OtherLinks links = OtherLinks::share);

// UTF-8 text, no byte-order mark. The file must exist: a document is never
// created by saving. Errors: the texts of validate_path, "Not a valid
// file", "Save failed: {}".
Status save_file(std::string_view path, std::string_view content);

// Creates or replaces the file; its folder must exist. Errors: "Invalid
// path", "Cannot access path" (the folder), "Invalid filename",
// "Permission denied", "Write failed: {}".
Status write_file(std::string_view path, std::string_view bytes);

}  // namespace quirel
