// The folder of session transcripts as the terminal panel sees it: listing
// (which also deletes transcripts older than three days), reading as plain
// text and deleting single files. Names are checked so that none can leave
// the folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace quirel {

inline constexpr std::chrono::seconds TRANSCRIPT_MAX_AGE{259200};
inline constexpr size_t TRANSCRIPT_LIST_LIMIT = 50;

struct TerminalLogEntry {
  std::string filename;
  std::string session_id;
  std::string started;
  std::string provider;
  std::string cwd;
  uint64_t size_bytes = 0;
  bool recovered = true;  // no "# closed:" anywhere in the file
};
void to_json(OrderedJson& json, const TerminalLogEntry& entry);

// Newest "started" first, at most 50; never fails. Files named "*.log"
// whose modification time lies more than three days (in whole seconds)
// before now are deleted instead of listed.
std::vector<TerminalLogEntry> list_terminal_logs(const std::filesystem::path& folder);

// The transcript without its escape sequences. Errors: "Invalid filename",
// "Log not found", the system's text of a failed read.
Result<std::string> read_terminal_log(const std::filesystem::path& folder, std::string_view filename);

// Errors: "Invalid filename", "Log not found", the system's text.
Status delete_terminal_log(const std::filesystem::path& folder, std::string_view filename);

// ESC "[" … up to and including the first ASCII letter goes (to the end of
// the text when none follows); any other ESC goes alone.
std::string strip_escape_sequences(std::string text);

}  // namespace quirel
