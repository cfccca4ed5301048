// Which local files the page may load through the asset protocol (pictures
// of documents, PDF pages): a regular file outside the protected places, the
// kernel's and the devices' folders, and not a second name (hard link) of a
// protected file in the home folder. A document from a stranger can name any
// path, so this is decided on what the path resolves to, after opening.
#pragma once

#include <filesystem>

#include "framework/result.h"

namespace quirel {

// An open read-only descriptor of the file, the caller's to close.
// Errors: "Not a regular file", "Permission denied", or the system's text.
Result<int> open_page_file(const std::filesystem::path& path);

}  // namespace quirel
