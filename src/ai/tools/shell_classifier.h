// Sorting a shell command line of the assistant into what runs at once, what
// needs the user's consent and what never runs, by fixed word lists.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quirel {

// Ordered: a line of several commands is as severe as its worst one.
enum class CommandSafety { Safe, NeedsConfirmation, Blocked };

struct BaseCommand {
  // The command's name without its folder, a blank and the rest of the
  // text; "nohup", "nice" and "env" (with env's -u, -i and -- options) are
  // looked through.
  std::string text;
  // The command was named with a folder ("./ls", "/bin/cat"): whatever
  // program that is, it is not the one the lists mean.
  bool path_qualified = false;
};

// `text` has its ends trimmed already.
BaseCommand extract_base_command(std::string_view text);

// One command of a line. `workspace` resolves relative arguments for the
// protected-location test.
CommandSafety classify_single(std::string_view segment, const std::filesystem::path& workspace);

// A whole line: split at ";", "|", "&&", "||", a single "&" and line feeds;
// command substitutions make it at least NeedsConfirmation and carry the
// severity of the commands inside them.
CommandSafety classify_command(std::string_view line, const std::filesystem::path& workspace);

}  // namespace quirel
