// Identifiers and digests: random version-4 UUIDs and SHA-256.
#pragma once

#include <string>
#include <string_view>

namespace quirel {

// Lower-case hyphenated text, from the system's secure random source.
std::string random_uuid_v4();

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace quirel
