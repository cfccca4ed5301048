// Which local files the page may load through the asset protocol (pictures
// of documents, the Word and workbook files the viewers read): a regular
// file inside the folder the window shows, whose first bytes are those of a
// picture or of such a document, outside the protected places, the kernel's
// and the devices' folders, and not a second name (hard link) of a protected
// file in the home folder. A document from a stranger can name any path, so
// this is decided on what the path resolves to, after opening.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "framework/result.h"

namespace quirel {

// The folder the window shows: its workspace, which always holds the open
// document (a document opened from elsewhere makes its own folder the
// workspace). Set by the page, read by the asset protocol on any thread.
class PageScope {
 public:
  // Links followed. Error: "Not a valid directory".
  Status show(const std::filesystem::path& folder);
  bool holds(const std::filesystem::path& resolved) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
};

// Whether the bytes begin as a picture (PNG, JPEG, GIF, WebP, BMP, ICO,
// TIFF, AVIF/HEIF, SVG) or as a Word or workbook file (ZIP, OLE) does.
bool is_page_file_type(std::string_view head);

// An open read-only descriptor of the file, the caller's to close.
// Errors: "Not a regular file", "Permission denied", or the system's text.
Result<int> open_page_file(const std::filesystem::path& path, const PageScope& scope);

}  // namespace quirel
