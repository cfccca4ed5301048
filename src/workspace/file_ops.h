// Changes to the workspace made on the user's behalf: new files and
// folders, renames and moves, the Trash, and copies under a free name. No
// operation ever overwrites an existing entry: new files are created
// exclusively, and renames refuse an occupied target atomically. Every path
// is guarded; a refused operation changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "framework/result.h"

namespace quirel {

// Writes `content` (UTF-8) into a new file. Errors: the texts of
// validate_parent, "File already exists", "Failed to create file: {}".
Status create_file(std::string_view path, std::string_view content);

// Exactly one folder, its parent must exist. Errors: the texts of
// validate_parent, "Directory already exists", "Failed to create directory: {}".
Status create_directory(std::string_view path);

// Renames or moves the entry the old path names (a link itself, not its
// target), on the same volume only; a folder holding a protected place is
// refused. Errors: "Source path does not exist",
// the texts of validate_parent, "Permission denied", "Target path already
// exists", "Rename failed: {}".
Status rename_entry(std::string_view old_path, std::string_view new_path);

// The freedesktop Trash of the entry's volume, folders with their contents;
// a link goes there itself, its target stays; a folder holding a protected
// place is refused.
// Errors: "Path does not exist", "Permission denied", "Delete failed: {}".
Status delete_to_trash(std::string_view path);

// Copies the file into the folder under its own name or, when taken, the
// first free "{stem}-{n}{.ext}" (n = 1, 2, ...), and answers that name. A
// link to a file is copied as a link with the same target.
// Errors: "Source file does not exist", "Source is not a file",
// "Destination directory does not exist", "Destination is not a directory",
// "Permission denied", "Invalid source filename", "Copy failed: {}".
Result<std::string> copy_file_to_dir(std::string_view source, std::string_view destination_dir);

}  // namespace quirel
