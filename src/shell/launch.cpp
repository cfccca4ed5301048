/*
 * Turns command-line arguments and document URLs into paths to open, and holds the launch path
 * until it is fetched. The parsing functions keep no state and answer nothing when no usable path
 * is found; InitialFile is the only shared data, guarded by its own mutex.
 */
#include "shell/launch.h"

#include <utility>

#include "framework/uri.h"
#include "shell/app_configuration.h"
#include "workspace/path_guard.h"
#include "framework/utf8.h"
#include "framework/version.h"

namespace quirel {

std::optional<std::string> choose_launch_path(const std::vector<std::string>& argv,
                                              const std::filesystem::path& working_dir,
                                              const std::function<bool(const std::string&)>& is_directory) {
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& argument = argv[i];
    if (!argument.empty() && argument.front() == '-') continue;
    if (argument.empty()) return argument;
    // An absolute argument replaces working_dir in the join.
    auto path = (working_dir / argument).lexically_normal();
    // Drops a trailing slash: "../docs/" from /home/u/work normalizes to /home/u/docs/ and becomes
    // /home/u/docs. The root "/" has no relative part and stays as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    if (is_directory(path.string()) || is_supported_file(argument)) return path.string();
  }
  return std::nullopt;
}

std::optional<std::string> command_line_answer(const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--version") return std::string("Quirel ") + kAppVersion + "\n";
    if (argv[i] == "--help") {
      return "Usage: quirel [PATH]\n"
             "Opens the Quirel window. PATH, when given, is opened in it: a folder as the\n"
             "workspace, or a document (Markdown, text, source code, images, PDF, Word,\n"
             "spreadsheets). Arguments that begin with \"-\" are not taken as PATH.\n"
             "\n"
             "  --help     show this text and exit\n"
             "  --version  show the version and exit\n";
    }
  }
  return std::nullopt;
}

std::optional<std::string> opened_document_path(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  std::string_view path;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    path = rest.substr(slash);
  } else {
    path = rest;
    if (path.empty() || path.front() != '/') return std::nullopt;
  }
  // Cut before decoding, so an encoded "%3F" remains a question mark within the name.
  path = path.substr(0, path.find_first_of("?#"));

  // Each segment is decoded on its own: an encoded "/" or NUL cannot form a
  // file-system path.
  std::string decoded;
  size_t start = 1;
  // With <=, a trailing slash yields one last empty segment: "/a/" stays "/a/".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string segment = percent_decode(path.substr(start, end - start));
    if (segment.find('/') != std::string::npos || segment.find('\0') != std::string::npos) return std::nullopt;
    decoded += "/" + segment;
    start = end + 1;
  }
  if (!is_valid_utf8(decoded) || !is_supported_file(decoded)) return std::nullopt;
  return decoded;
}

std::optional<std::string> get_initial_file(InitialFile& initial) {
  std::lock_guard lock(initial.mutex);
  // The exchange resets the slot under the lock, so of two calls only one gets the path. Moving
  // alone would leave the optional holding an emptied string.
  return std::exchange(initial.path, std::nullopt);
}

}  // namespace quirel
