// Which document the process was started with, and which documents the
// system hands over later.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirel {

// The launch path until the interface takes it (once).
struct InitialFile {
  std::mutex mutex;
  std::optional<std::string> path;
};

// The first argument after the program's own path that does not begin with
// "-" and either names an existing directory or is a supported file name
// (which need not exist), as an absolute path: a relative one is taken
// against the working folder the program was started in.
std::optional<std::string> choose_launch_path(const std::vector<std::string>& argv,
                                              const std::filesystem::path& working_dir,
                                              const std::function<bool(const std::string&)>& is_directory);

// The text that "--version" or "--help" among the arguments after the
// program's path asks for (the first of them wins), or nothing: the process
// prints it and ends without a window.
std::optional<std::string> command_line_answer(const std::vector<std::string>& argv);

// The file-system path of a document URL handed over by the system, or
// nothing when the URL has no hierarchical path, names a host other than
// "localhost", does not decode to UTF-8 text or is not a supported file.
std::optional<std::string> opened_document_path(std::string_view url);

// Takes the launch path out, leaving nothing; null on a poisoned lock.
std::optional<std::string> get_initial_file(InitialFile& initial);

}  // namespace quirel
