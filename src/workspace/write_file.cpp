/*
 * Puts bytes on disk by two routes that meet in one replacement step. One route accepts only an
 * existing regular file, the other also a new name in an existing folder. Links are resolved and
 * the guard consulted before anything is written, and a failed replacement gets the operation's
 * name in front of its error.
 */
#include "workspace/write_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "framework/files.h"
#include "workspace/path_guard.h"

namespace quirel {
namespace {

Status replace_file(const std::filesystem::path& target, std::string_view bytes, std::string_view prefix) {
  auto written = replace_file_bytes(target, bytes);
  if (!written) return fail(std::string(prefix) + written.error());
  return ok();
}

}  // namespace

Status replace_file_bytes(const std::filesystem::path& path, std::string_view bytes, OtherLinks links) {
  // The effective user decides, as it does for the write itself.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  // A missing file gets this far because ENOENT only means that it is about to be created.
  return write_file_atomic(path, bytes, std::nullopt, {}, links);
}

Status save_file(std::string_view path, std::string_view content) {
  // An existing path comes back fully resolved, links included, and guarded.
  auto resolved = validate_path(path);
  if (!resolved) return std::move(resolved).take_error();
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("Not a valid file");
  return replace_file(*resolved, content, "Save failed: ");
}

Status write_file(std::string_view path, std::string_view bytes) {
  auto parent = lexical_parent(path);
  if (!parent) return fail("Invalid path");
  auto canonical_parent = canonical_path(*parent);
  if (!canonical_parent) return fail("Cannot access path");
  auto name = lexical_file_name(path);
  if (!name) return fail("Invalid filename");
  std::filesystem::path joined = *canonical_parent / *name;
  if (is_protected_path(joined)) return fail("Permission denied");
  auto target = resolve_final_link(joined);
  if (!target) return fail("Write failed: " + target.error());
  // The first check saw only the link's own name: a link notes.txt that leads to a protected file
  // passes there and is stopped here.
  if (is_protected_path(*target)) return fail("Permission denied");
  return replace_file(*target, bytes, "Write failed: ");
}

}  // namespace quirel
