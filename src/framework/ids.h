// Identifiers and digests: random version-4 UUIDs and SHA-256.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace quirel {

// Lower-case hyphenated text, from the system's secure random source.
std::string random_uuid_v4();

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// The same of a file's bytes, read as a stream. The error is the operating
// system's text.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace quirel
