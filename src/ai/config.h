// The assistant's settings (ai-config.json) and the per-folder notes the
// interface keeps (ai-memories.json), both in the product folder "quirel"
// of the data folder, which the caller passes in.
//
// The API keys of the settings (`api_key`, `search_api_key` and the values
// of `provider_keys`) live in the credential store; ai-config.json keeps the
// record with each key left out (written as the empty text, the provider
// addresses kept). A key found in clear in the file is used and moves into
// the store at the next save; while the store cannot take it, it stays in
// the file, which is always written owner-only (0600), atomically. A key
// holding a line break or another control character is refused. An ai-memories.json that cannot be read is kept aside before a
// save replaces it, as "ai-memories.json.bak", then ".bak.2", ".bak.3", ...
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "framework/credential_store.h"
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

// ai-config.json joined with its keys in the credential store. A key the
// store cannot answer (away, locked) is unknown: it reads as empty, and a
// save that still finds it empty leaves the store's value as it is, never
// deleting it or writing the empty text over it. One object serves the
// process, so that what a load could not read is known to the next save;
// its calls block on the store and never run on the main thread.
class AiConfigStore {
 public:
  using Notice = std::function<void(std::string_view text)>;
  AiConfigStore(std::filesystem::path quirel_dir, std::shared_ptr<CredentialStore> store, Notice on_unavailable);

  // Nothing when the file is missing, unreadable or does not parse.
  std::optional<AiConfig> load();
  // Error: "Failed to save config: {os error}".
  Status save(const AiConfig& config);

 private:
  std::string joined(const SecretKey& key, const std::string& file_value, std::set<SecretKey>& unknown);
  std::string split(const SecretKey& key, const std::string& value);

  std::filesystem::path quirel_dir_;
  SecretFields secrets_;
  std::mutex mutex_;
  std::set<SecretKey> unknown_;  // keys the last load could not read
};

// The notes of exactly `dir`, oldest first; empty when there are none.
std::vector<MemoryEntry> ai_load_memories(const std::filesystem::path& quirel_dir, const std::string& dir);
// Appends a note stamped `saved_at` and keeps the newest 20 of that folder.
// Error: "Failed to save memories: {os error}".
Status ai_save_memory(const std::filesystem::path& quirel_dir, const std::string& dir, const std::string& content,
                      SystemTime saved_at = now());

}  // namespace quirel
