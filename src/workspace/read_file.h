// Reading documents for the interface and for the assistant's read tool,
// which share `do_read_file` and its limits. Every path passes
// `validate_path` first and its refusals come back unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json_read.h"
#include "framework/result.h"
#include "workspace/decoding.h"

namespace quirel {

// Files above this many bytes are not read (10 MiB; exactly this many are).
inline constexpr uint64_t kMaxReadBytes = 10485760;

// The decoded text of a regular file. Errors: the guard's texts, "Not a
// valid file", "Cannot read file info: {}", "File too large (over 10MB)",
// "Cannot read file: {}".
Result<std::string> do_read_file(std::string_view path);

// do_read_file's text with the way it was read, so that an editor writes
// back only what it can write as it was.
Result<DecodedText> read_text_file(std::string_view path);

// The file's bytes unchanged; the same checks and texts as do_read_file.
Result<Bytes> read_file_binary(std::string_view path);

// Rows "{:>4} | {}\n" for the lines around `line` (1-based; 0 centres on the
// first line, a line past the end on the last), `context` lines (default 3)
// on each side. Lines split at "\n", a "\r" before it dropped. Over the cap:
// "File too large for preview".
Result<std::string> read_file_lines(std::string_view path, uint32_t line, std::optional<uint32_t> context);

// The size the file system reports, links followed; folders too.
Result<uint64_t> get_file_size(std::string_view path);

}  // namespace quirel
