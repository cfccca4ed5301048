// Keeping the chat request small: old tool results are replaced by a short
// note before every request (micro_compact), and an oversized tool output is
// shortened by tool kind (smart_truncate) with a hint naming where its full
// text was kept (decay_tool_hint). Sizes are UTF-8 bytes unless named
// characters; lines split at "\n" with a "\r" before it removed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_records.h"

namespace quirel {

inline constexpr std::string_view kOmittedToolResult = "[Previous tool result omitted for context efficiency]";

// Every tool result but the last three that is longer than 200 bytes
// becomes kOmittedToolResult.
void micro_compact(std::vector<ChatMessage>& messages);

struct Truncation {
  std::string text;     // stands in for the output
  std::string summary;  // one line about the whole output, or empty
};

// Chosen by the exact tool name: head and tail lines for "read_file" and
// "run_python" (for "run_python" then default_truncate when those lines
// still exceed 32 KiB), the first entries for "list_directory", the first three
// result blocks for "grep_files" and "search_knowledge", default_truncate
// for every other tool.
Truncation smart_truncate(std::string_view output, std::string_view tool_name);

// Up to 2000 bytes unchanged; otherwise the first 1500 and last 500 bytes
// (on character boundaries) around "[... {n} chars omitted ...]".
Truncation default_truncate(std::string_view output);

std::string decay_tool_hint(std::string_view tool_name, std::string_view path, size_t size,
                            std::string_view summary);

// The size in KiB with no decimals, halves rounded to even: "32" for 33280.
std::string size_in_kb(size_t bytes);

}  // namespace quirel
