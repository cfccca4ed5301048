// The assistant's settings (ai-config.json) and the per-folder notes the
// interface keeps (ai-memories.json), both in the product folder "quirel"
// of the data folder, which the caller passes in.
//
// ai-config.json holds API keys: it is always written owner-only (0600),
// atomically; a key holding a line break or another control character is
// refused. An ai-memories.json that cannot be read is kept aside before a
// save replaces it, as "ai-memories.json.bak", then ".bak.2", ".bak.3", ...
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "framework/json.h"
#include "framework/json_read.h"
#include "framework/result.h"

namespace quirel {

struct AiConfig {
  std::string api_url;
  std::string api_key;
  std::string model;
  double temperature = 0;
  uint32_t max_tokens = 0;
  std::string system_prompt;
  std::string base_prompt;
  std::string search_api_key;
  std::string search_provider;
  std::map<std::string, std::string> provider_keys;  // api_url as entered -> its key
};

struct MemoryEntry {
  std::string content;
  std::string created_at;  // RFC 3339, UTC, "+00:00" offset
};

struct AiMemories {
  std::map<std::string, std::vector<MemoryEntry>> dirs;  // folder text -> notes, oldest first
};

OrderedJson to_json(const AiConfig& config);
OrderedJson to_json(const MemoryEntry& entry);
OrderedJson to_json(const AiMemories& memories);

// Missing required keys are named in the order api_url, api_key, model,
// temperature, max_tokens; the optional texts default to empty but refuse
// null.
template <>
struct JsonReader<AiConfig> {
  static Mismatch read(const Json& value, AiConfig& out);
};
template <>
struct JsonReader<MemoryEntry> {
  static Mismatch read(const Json& value, MemoryEntry& out);
};
template <>
struct JsonReader<AiMemories> {
  static Mismatch read(const Json& value, AiMemories& out);
};

// Both create `quirel_dir` first (with parents), ignoring a failure: the
// read or write that follows reports it.
std::filesystem::path config_path(const std::filesystem::path& quirel_dir);
std::filesystem::path memories_path(const std::filesystem::path& quirel_dir);

// Nothing when the file is missing, unreadable or does not parse.
std::optional<AiConfig> ai_load_config(const std::filesystem::path& quirel_dir);
// Error: "Failed to save config: {os error}".
Status ai_save_config(const std::filesystem::path& quirel_dir, const AiConfig& config);

// The notes of exactly `dir`, oldest first; empty when there are none.
std::vector<MemoryEntry> ai_load_memories(const std::filesystem::path& quirel_dir, const std::string& dir);
// Appends a note stamped `saved_at` and keeps the newest 20 of that folder.
// Error: "Failed to save memories: {os error}".
Status ai_save_memory(const std::filesystem::path& quirel_dir, const std::string& dir, const std::string& content,
                      SystemTime saved_at = now());

}  // namespace quirel
