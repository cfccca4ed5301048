/*
 * Turns a path written by the model into a canonical place inside the open workspace, or refuses
 * it. Both resolving functions canonicalize the workspace, join a relative path to it, resolve
 * links, and only then compare components, because unresolved text such as "link/x" does not show
 * where the link leads. sandbox_path needs at least the parent folder to exist;
 * sandbox_write_target also lists missing folders, which create_new_folders makes afterwards.
 */
#include "ai/tools/sandbox.h"

#include <sys/stat.h>

#include <cerrno>

#include "framework/files.h"
#include "workspace/path_guard.h"

namespace quirel {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> canonical_workspace(std::string_view workspace) {
  if (workspace.empty()) return std::nullopt;
  return canonical_path(fs::path(std::string(workspace)));
}

fs::path candidate_of(std::string_view path, const fs::path& workspace) {
  fs::path given{std::string(path)};
  if (given.is_absolute()) return given;
  // Joining the empty path keeps a trailing separator: the workspace itself.
  return workspace / given;
}

// lstat looks at the entry itself, so a link whose target is missing is still recognized.
bool is_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

bool is_within(const fs::path& path, const fs::path& folder) {
  auto at = path.begin();
  for (const auto& component : folder) {
    if (component.empty()) continue;  // a trailing separator
    if (at == path.end() || *at != component) return false;
    ++at;
  }
  return true;
}

std::optional<std::string> sandbox_path(std::string_view path, std::string_view workspace) {
  auto root = canonical_workspace(workspace);
  if (!root) return std::nullopt;
  fs::path candidate = candidate_of(path, *root);
  std::string resolved;
  if (auto canonical = canonical_path(candidate)) {
    resolved = canonical->native();
  } else {
    // The path does not resolve as a whole, as with a file yet to be created, so its parent must
    // exist and is canonicalized instead.
    auto parent = lexical_parent(candidate.native());
    if (!parent) return std::nullopt;
    auto canonical_parent = canonical_path(*parent);
    if (!canonical_parent) return std::nullopt;
    auto name = lexical_file_name(candidate.native());
    resolved = name ? (*canonical_parent / *name).native() : canonical_parent->native() + "/";
  }
  if (!is_within(resolved, *root)) return std::nullopt;
  return path_text(resolved);
}

ToolResult access_denied(std::string_view path) {
  return {"Access denied: path '" + std::string(path) + "' is outside the current workspace.", true};
}

std::optional<WriteTarget> sandbox_write_target(std::string_view path, std::string_view workspace) {
  auto root = canonical_workspace(workspace);
  if (!root) return std::nullopt;
  fs::path candidate = candidate_of(path, *root);

  // Resolve component by component as far as the disk has them.
  fs::path existing = "/";
  std::vector<std::string> missing;
  for (const auto& component : candidate.relative_path()) {
    std::string name = component.native();
    if (name.empty() || name == ".") continue;
    if (missing.empty()) {
      // Resolving at each step makes ".." after a link climb from the link's target. With only "a"
      // on disk, "a/b/c.txt" ends with existing at "a" and missing holding "b" and "c.txt".
      if (auto next = canonical_path(existing / name)) {
        existing = std::move(*next);
        continue;
      }
    }
    // ".." below a folder that does not exist names nothing yet.
    if (name == "..") return std::nullopt;
    missing.push_back(std::move(name));
  }

  WriteTarget target{existing, {}, existing};
  if (missing.empty()) {
    if (!is_within(existing, *root)) return std::nullopt;
    target.existing_folder = existing.parent_path();
    return target;
  }
  fs::path file = existing;
  for (const auto& name : missing) file /= name;
  if (!is_within(file, *root)) return std::nullopt;
  // A dangling link standing where a folder is needed is not followed here; create_new_folders
  // fails on it.
  if (missing.size() == 1 && is_link(file)) {
    // A dangling link: the name it would create must be inside too.
    auto followed = resolve_final_link(file);
    if (!followed || !is_within(*followed, *root)) return std::nullopt;
    file = std::move(followed).value();
  }
  // The last missing name is the file itself, not a folder to create.
  missing.pop_back();
  target.new_folders = std::move(missing);
  target.file = std::move(file);
  return target;
}

Status create_new_folders(const WriteTarget& target) {
  fs::path at = target.existing_folder;
  for (const auto& name : target.new_folders) {
    at /= name;
    if (::mkdir(at.c_str(), 0777) == 0) continue;
    // Saved at once, since lstat may overwrite errno and the caller should get mkdir's error. A
    // real folder that already exists counts as created.
    int error = errno;
    struct stat info {};
    if (error == EEXIST && ::lstat(at.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return fail(os_error_text(error));
  }
  return ok();
}

}  // namespace quirel
