// Reading the workspace's text files for the tools that change or compare them.
#pragma once

#include <filesystem>
#include <string>

#include "framework/result.h"

namespace quirel {

// The whole file as UTF-8 text, a link at the final component refused.
// Errors: the operating system's text, "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace quirel
