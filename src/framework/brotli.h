// Brotli streams: the built-in interface's files and the snapshot store's
// versions are kept this way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirel {

// `quality` 0 (fastest) to 11 (smallest); the window is the largest Brotli
// has, so that repeats far apart in a long text are found.
std::string brotli_compress(std::string_view bytes, int quality);

// Nothing for a stream that does not decompress completely.
std::optional<std::string> brotli_decompress(std::string_view stream);

}  // namespace quirel
