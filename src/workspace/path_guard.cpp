/*
 * Turns a caller's text into a canonical path and tests that path against the protected patterns.
 * The lexical helpers split the text into parent and final name without touching the disk, and
 * canonical_path resolves what exists. validate_path and validate_parent join the two, so a name
 * that does not exist yet can still be checked under its real parent. The pattern test follows
 * resolution, because a link or ".." could otherwise hide where the path leads.
 */
#include "workspace/path_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "framework/files.h"
#include "framework/home.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

// The parts are views into `path`, so they must not outlive it. "/a//b/./c/" gives a, b, c, while
// "./a" keeps its leading "." as a part; ".." is kept everywhere, since only the disk can tell
// what it means after a link.
Components split_components(std::string_view path) {
  Components out;
  out.absolute = !path.empty() && path.front() == '/';
  size_t at = 0;
  bool first = true;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    bool keep = !part.empty() && (part != "." || (first && !out.absolute));
    if (keep) out.parts.push_back(part);
    first = false;
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// "/a/b/" gives "/a" and "/a" gives "/". A bare "a" gives an empty string, which realpath refuses,
// whereas "./a" gives ".", which it resolves.
std::optional<std::string> lexical_parent(std::string_view path) {
  Components components = split_components(path);
  if (components.parts.empty()) return std::nullopt;
  std::string parent = components.absolute ? "/" : "";
  for (size_t i = 0; i + 1 < components.parts.size(); ++i) {
    if (i > 0) parent += '/';
    parent += components.parts[i];
  }
  return parent;
}

std::optional<std::string> lexical_file_name(std::string_view path) {
  Components components = split_components(path);
  if (components.parts.empty()) return std::nullopt;
  std::string_view last = components.parts.back();
  if (last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

// Both halves are views into `name`, so the caller keeps that text alive. "a.tar.gz" splits into
// "a.tar" and "gz".
FileNameParts split_file_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// realpath needs every component to exist, so a path to something not yet created yields nothing
// here.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::filesystem::path(resolved);
}

bool in_system_folder(const std::filesystem::path& resolved) {
  static constexpr std::array<std::string_view, 3> kSystemFolders = {"/proc", "/sys", "/dev"};
  const std::string text = resolved.string();
  for (std::string_view folder : kSystemFolders) {
    // The slash check keeps "/device" out of "/dev": its character at index 4 is "i".
    if (text == folder || (text.starts_with(folder) && text[folder.size()] == '/')) return true;
  }
  return false;
}

std::vector<std::filesystem::path> protected_places() {
  std::vector<std::filesystem::path> places;
  const auto home = home_variable();
  for (std::string_view pattern : PROTECTED_PATH_PATTERNS) {
    // Patterns starting with "/." are placed under the home folder, "/.ssh" becoming
    // "/home/u/.ssh". The backslash patterns match neither branch, and without a home only the
    // "/etc/" ones remain.
    if (pattern.starts_with("/etc/")) places.emplace_back(pattern);
    else if (pattern.starts_with("/.") && home && !home->empty()) places.emplace_back(*home + std::string(pattern));
  }
  return places;
}

bool holds_protected_place(const std::filesystem::path& resolved) {
  // The closing slash stops "/home/u" from claiming "/home/u2/.ssh". The root already ends in one;
  // a second would match no canonical path.
  const std::string folder = path_text(resolved) + (resolved == "/" ? "" : "/");
  for (const auto& place : protected_places()) {
    auto canonical = canonical_path(place);
    if (canonical && path_text(*canonical).starts_with(folder)) return true;
  }
  return false;
}

bool is_protected_path(const std::filesystem::path& resolved) {
  std::string text = path_text(resolved);
  for (std::string_view pattern : PROTECTED_PATH_PATTERNS) {
    if (text.find(pattern) != std::string::npos) return true;
  }
  return false;
}

Result<std::filesystem::path> resolve_final_link(const std::filesystem::path& path) {
  constexpr int kMaxHops = 40;  // the kernel's own limit for a path lookup
  std::filesystem::path current = path;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    // When the whole chain exists, one call settles it and the loop ends here.
    if (auto target = canonical_path(current)) return std::move(*target);
    // A dangling link: one hop at a time, so the name that would be
    // created is known.
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
    // Some file systems report a link size of 0, hence the PATH_MAX buffer above. readlink adds no
    // terminator, so the text is cut to the returned length.
    ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return fail(os_error_text(errno));
    target.resize(static_cast<size_t>(length));
    std::filesystem::path next = target;
    // A relative target counts from the link's own folder: "/w/a" pointing to "sub/b" gives
    // "/w/sub/b", not a path under the working folder.
    if (next.is_relative()) next = current.parent_path() / next;
    auto parent = lexical_parent(next.native());
    auto name = lexical_file_name(next.native());
    auto canonical_parent = parent ? canonical_path(*parent) : std::nullopt;
    if (!canonical_parent || !name) return fail(os_error_text(ENOENT));
    current = *canonical_parent / *name;
  }
  // Links that point at each other never resolve and end up here after 40 hops.
  return fail(os_error_text(ELOOP));
}

Result<std::filesystem::path> validate_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(kPathHoldsNul));
  std::filesystem::path given{std::string(path)};
  std::filesystem::path resolved;
  struct stat info {};
  // stat follows links, so a dangling link takes the other branch and comes back under its own
  // name, not its target's.
  if (::stat(given.c_str(), &info) == 0) {
    auto canonical = canonical_path(given);
    if (!canonical) return fail("Cannot access path");
    resolved = std::move(*canonical);
  } else {
    auto parent = lexical_parent(path);
    if (!parent) return fail("Invalid path");
    auto canonical_parent = canonical_path(*parent);
    if (!canonical_parent) return fail("Cannot access parent directory");
    auto name = lexical_file_name(path);
    if (!name) return fail("Invalid filename");
    resolved = *canonical_parent / *name;
  }
  if (is_protected_path(resolved)) return fail("Permission denied");
  return resolved;
}

Result<std::filesystem::path> validate_parent(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(kPathHoldsNul));
  auto parent = lexical_parent(path);
  if (!parent) return fail("Invalid path");
  auto canonical_parent = canonical_path(*parent);
  if (!canonical_parent) return fail("Cannot access parent directory");
  if (is_protected_path(*canonical_parent)) return fail("Permission denied");
  auto name = lexical_file_name(path);
  if (!name) return fail("Invalid filename");
  std::filesystem::path joined = *canonical_parent / *name;
  // The parent passing is not enough, since the new name can complete a pattern: "/home/u" passes,
  // "/home/u/.ssh" does not.
  if (is_protected_path(joined)) return fail("Permission denied");
  return joined;
}

bool is_supported_file(std::string_view path) {
  auto name = lexical_file_name(path);
  if (!name) return true;
  auto extension = split_file_name(*name).extension;
  if (!extension || extension->empty()) return true;
  // Names without an extension, such as "Makefile" or ".env", were accepted above; "Notes.MD" is
  // lowered so that it matches ".md".
  std::string lowered = lower_case(path);
  for (std::string_view supported : SUPPORTED_EXTENSIONS) {
    if (lowered.ends_with(supported)) return true;
  }
  return false;
}

}  // namespace quirel
