// The folder under which the application keeps its own files.
#pragma once

#include <filesystem>

namespace quirel {

// HOME joined with "Library/Application Support", or "." without a usable
// HOME. Creates nothing.
std::filesystem::path app_data_dir();

}  // namespace quirel
