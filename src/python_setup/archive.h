// Unpacking a downloaded gzip-compressed tar archive without trusting it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quirel {

struct UnpackFailure {
  enum class Stage { open, extract };
  Stage stage;
  std::string reason;  // the system's or the archive library's text
};

// Unpacks every entry below `into`, which must exist. Refused, which ends
// the unpacking: absolute names, names with "..", entries that would be
// written through a symbolic link, links whose target leads outside `into`,
// and anything but files, folders and links. Entries written before a
// refusal stay.
std::optional<UnpackFailure> unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& into);

}  // namespace quirel
