/*
 * Reads whole files under one size cap and hands them on as decoded text, raw bytes or a numbered
 * excerpt. These readers go through read_capped, which gets a checked path from readable_file and
 * then checks the size again on the bytes that arrived. get_file_size stands apart: it only
 * validates the path and reports the size, with no cap or file-type check. Errors travel up as
 * text, and no state is shared.
 */
#include "workspace/read_file.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "framework/files.h"
#include "framework/utf8.h"
#include "workspace/path_guard.h"

namespace quirel {
namespace {

// The resolved path of a regular file within the cap, or the refusal.
Result<std::filesystem::path> readable_file(std::string_view path, std::string_view too_large) {
  auto resolved = validate_path(path);
  if (!resolved) return resolved;
  // Refused before any stat or read, because files there may report a size unrelated to what they
  // deliver.
  if (in_system_folder(*resolved)) return fail("Permission denied");
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0) {
    // validate_path lets a missing entry through, so its absence is first noticed here.
    if (errno == ENOENT || errno == ENOTDIR) return fail("Not a valid file");
    return fail("Cannot read file info: " + os_error_text(errno));
  }
  if (!S_ISREG(info.st_mode)) return fail("Not a valid file");
  if (static_cast<uint64_t>(info.st_size) > kMaxReadBytes) return fail(std::string(too_large));
  return resolved;
}

// The file's bytes, counted as they arrive: the size it reported may be wrong.
Result<std::string> read_capped(std::string_view path, std::string_view too_large) {
  auto resolved = readable_file(path, too_large);
  if (!resolved) return std::move(resolved).take_error();
  // One byte beyond the cap is enough to tell a file of exactly 10485760 bytes, which is accepted,
  // from one that is larger or grew after the stat.
  auto bytes = read_file_head(*resolved, kMaxReadBytes + 1);
  if (!bytes) return fail("Cannot read file: " + bytes.error());
  if (bytes->size() > kMaxReadBytes) return fail(std::string(too_large));
  return bytes;
}

}  // namespace

Result<std::string> do_read_file(std::string_view path) {
  auto bytes = read_capped(path, "File too large (over 10MB)");
  if (!bytes) return bytes;
  return decode_text(std::move(*bytes));
}

Result<DecodedText> read_text_file(std::string_view path) {
  auto bytes = read_capped(path, "File too large (over 10MB)");
  if (!bytes) return std::move(bytes).take_error();
  return decode_text_as_read(std::move(*bytes));
}

Result<Bytes> read_file_binary(std::string_view path) {
  auto bytes = read_capped(path, "File too large (over 10MB)");
  if (!bytes) return std::move(bytes).take_error();
  return Bytes(bytes->begin(), bytes->end());
}

Result<std::string> read_file_lines(std::string_view path, uint32_t line, std::optional<uint32_t> context) {
  auto bytes = read_capped(path, "File too large for preview");
  if (!bytes) return bytes;
  std::string text = decode_text(std::move(*bytes));
  auto lines = split_lines(text);
  if (lines.empty()) return std::string();
  uint64_t count = lines.size();
  uint64_t around = context.value_or(3);
  uint64_t centre = line == 0 ? 0 : std::min<uint64_t>(line - 1, count - 1);
  uint64_t first = centre > around ? centre - around : 0;
  uint64_t end = std::min(count, centre + around + 1);
  std::string rows;
  for (uint64_t i = first; i < end; ++i) rows += fmt::format("{:>4} | {}\n", i + 1, lines[i]);
  return rows;
}

Result<uint64_t> get_file_size(std::string_view path) {
  auto resolved = validate_path(path);
  if (!resolved) return std::move(resolved).take_error();
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0) return fail("Cannot read file info: " + os_error_text(errno));
  return static_cast<uint64_t>(info.st_size);
}

}  // namespace quirel
