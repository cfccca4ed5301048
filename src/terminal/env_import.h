// Variables to fill terminal providers with, read without running a shell
// and without expanding anything: the host's own environment, the `export`
// lines of the user's start-up files, and the shell functions in those files
// that export variables.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/json.h"

namespace quirel {

using VariablePair = std::pair<std::string, std::string>;

struct ShellFunction {
  std::string name;
  std::vector<VariablePair> env_vars;
};
void to_json(OrderedJson& json, const ShellFunction& function);

// Not empty; letters, digits (Unicode sense) and "_".
bool valid_variable_name(std::string_view name);

// The pair of one `export NAME=value` line: one pair of matching outer
// quotes is removed, nothing is unescaped or expanded. Lines that are not
// such a line, or whose name is not valid, give nothing.
std::optional<VariablePair> parse_export_line(std::string_view line);

// Entries with a valid UTF-8 name (not empty) and value, sorted.
std::vector<VariablePair> system_env_vars();

// The export lines of .bashrc, .zshrc, .bash_profile, .zprofile and
// .profile in `home`, in that order; the first pair of each name wins.
// Sorted. An empty home gives nothing.
std::vector<VariablePair> shell_env_vars(const std::filesystem::path& home);

// Functions of .zshrc, .bashrc, .bash_profile, .zprofile and .profile in
// `home` (in that order) that export at least one variable inside their
// braces, the first of each name only.
std::vector<ShellFunction> shell_functions(const std::filesystem::path& home);

// The functions of one file's text, for the scan above.
std::vector<ShellFunction> scan_shell_functions(std::string_view text);

// By lower-cased name, byte order, stable.
void sort_by_lower_name(std::vector<VariablePair>& pairs);

}  // namespace quirel
