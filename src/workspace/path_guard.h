// The path guard of every file command that takes a path from the interface:
// paths are resolved to canonical absolute form before anything touches the
// disk, and refused ("Permission denied") when the resolved text leads into a
// credential folder, a shell history or the system's account files. Also the
// test of which documents the application accepts from its command line and
// from the desktop's open requests.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace quirel {

// Plain, case-sensitive substrings of the resolved path text, tested in this
// order. The backslash half is deliberately not a mirror of the slash half.
inline constexpr std::array<std::string_view, 35> PROTECTED_PATH_PATTERNS = {
    "/.ssh",
    "/.gnupg",
    "/.aws",
    "/.kube",
    "/.docker",
    "/.config/gcloud",
    "/.azure",
    "/etc/shadow",
    "/etc/passwd",
    "/.bash_history",
    "/.zsh_history",
    "/.node_repl_history",
    "/.npmrc",
    "/.pypirc",
    "/.config/gh",
    "/.config/hub",
    "/.git-credentials",
    "/.netrc",
    "/.pgpass",
    "/.config/git/credentials",
    "/.local/share/keyrings",
    "\\.ssh",
    "\\.gnupg",
    "\\.aws",
    "\\.kube",
    "\\.docker",
    "\\.config\\gcloud",
    "\\.azure",
    "\\AppData\\Roaming\\gnupg",
    "\\.bash_history",
    "\\.npmrc",
    "\\.pypirc",
    "\\.node_repl_history",
    "\\.config\\gh",
    "\\.config\\hub",
};

// The 58 lower-case suffixes of the documents the application accepts.
inline constexpr std::array<std::string_view, 58> SUPPORTED_EXTENSIONS = {
    // Markdown and plain text
    ".md", ".markdown", ".mdown", ".mkd", ".txt", ".log", ".csv",
    // code
    ".js", ".ts", ".tsx", ".jsx", ".py", ".rs", ".go", ".sh", ".sql", ".c", ".cpp", ".h", ".java", ".rb", ".kt",
    ".swift", ".dart", ".lua", ".r", ".scala", ".groovy", ".gradle", ".vue", ".svelte",
    // data and configuration
    ".json", ".yaml", ".yml", ".toml", ".xml", ".properties", ".ini", ".conf", ".cfg", ".env",
    // web and styles
    ".html", ".css", ".less", ".scss", ".sass",
    // images
    ".png", ".jpg", ".jpeg", ".gif", ".svg", ".webp", ".bmp", ".ico",
    // office documents
    ".pdf", ".docx", ".xlsx", ".xls",
};

// The text of a path as tested and reported: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The lexical parts of a path as text, "." and empty segments dropped (a
// leading "." kept): the parent, absent for an empty path or a bare root,
// and the final name, absent when the path ends in "..", "." or a root.
std::optional<std::string> lexical_parent(std::string_view path);
std::optional<std::string> lexical_file_name(std::string_view path);

// A file name split at its last dot; a name whose only dot is its first
// character (".env", ".bashrc") has no extension, one ending in a dot has
// an empty one.
struct FileNameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
FileNameParts split_file_name(std::string_view name);

// The canonical absolute form (every link, "." and ".." resolved; relative
// paths against the working folder), or nothing when it cannot be resolved.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

bool is_protected_path(const std::filesystem::path& resolved);

// Inside /proc, /sys or /dev: reading these can hang, never end or hand out
// the process's own secrets, so no file command reads them.
bool in_system_folder(const std::filesystem::path& resolved);

// The protected places of the home folder and the account files, as named
// (whether they exist or not).
std::vector<std::filesystem::path> protected_places();

// Whether a protected place that exists lies inside the folder, so that
// moving or deleting the folder would take it along.
bool holds_protected_place(const std::filesystem::path& resolved);

// Where a write to `path` lands: a symbolic link at the final component is
// followed, hop by hop, even when its target does not exist yet (the
// target's folder is resolved canonically). Any other path comes back as
// given. The error is the operating system's text.
Result<std::filesystem::path> resolve_final_link(const std::filesystem::path& path);

// A path reaches the system as a C string, which ends at the first NUL: one
// holding a NUL would act on less than it names, so it is refused.
inline constexpr std::string_view kPathHoldsNul = "Path contains a NUL character";

// For paths that are read, saved or listed; the entry need not exist.
// Errors: kPathHoldsNul, "Cannot access path", "Invalid path", "Cannot access
// parent directory", "Invalid filename", "Permission denied".
Result<std::filesystem::path> validate_path(std::string_view path);

// For targets about to be created: the parent is resolved, the final
// component never is (a link there is not followed). Same errors.
Result<std::filesystem::path> validate_parent(std::string_view path);

// Whether the application takes the path as a document: no extension, an
// empty one, or one of SUPPORTED_EXTENSIONS on the lower-cased path.
bool is_supported_file(std::string_view path);

}  // namespace quirel
