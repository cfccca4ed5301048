/*
 * Loads and saves the assistant's settings and the per-folder notes as JSON files. For the
 * settings, load reads the file and fills in each key through joined, and save passes each key
 * through split before it writes what is left. The two share unknown_, which carries the keys a
 * load could not read over to the next save, and a mutex that keeps them from overlapping. The
 * notes functions keep no state between calls: each reads the file anew, and a save writes it back
 * whole.
 */
#include "ai/config.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <utility>

#include "framework/record_json.h"
#include "framework/files.h"
#include "framework/http_client.h"

namespace quirel {

namespace {

namespace fs = std::filesystem;

constexpr size_t kNotesPerFolder = 20;

// A key that may be missing (keeping the default) but, when present, must
// have its type: null is refused.
template <class T>
void defaulted(FieldReader& reader, const Json& object, std::string_view key, T& out) {
  if (object.is_object() && object.contains(key)) reader.required(key, out);
}

fs::path in_product_folder(const fs::path& quirel_dir, const char* name) {
  std::error_code ignored;
  fs::create_directories(quirel_dir, ignored);
  return quirel_dir / name;
}

// RFC 3339 with a numeric offset and as many fraction digits as the time
// needs (none, 3 or 6).
std::string saved_at_text(SystemTime time) {
  // The remainder within the second picks the format: 0 gives no fraction, 250000 gives three
  // digits, 250001 gives six. The cast drops anything finer than a microsecond.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() % 1000000;
  const char* fraction = micros == 0 ? "" : micros % 1000 == 0 ? "%.3f" : "%.6f";
  return format_utc(time, std::string("%Y-%m-%dT%H:%M:%S") + fraction + "+00:00");
}

}  // namespace

OrderedJson to_json(const AiConfig& config) {
  // Starts as an object, not a default value, so that a config without provider keys is written
  // with {} and not null.
  OrderedJson provider_keys = OrderedJson::object();
  for (const auto& [url, key] : config.provider_keys) provider_keys[url] = key;
  return OrderedJson{{"api_url", config.api_url},
                     {"api_key", config.api_key},
                     {"model", config.model},
                     {"temperature", config.temperature},
                     {"max_tokens", config.max_tokens},
                     {"system_prompt", config.system_prompt},
                     {"base_prompt", config.base_prompt},
                     {"search_api_key", config.search_api_key},
                     {"search_provider", config.search_provider},
                     {"provider_keys", std::move(provider_keys)}};
}

OrderedJson to_json(const MemoryEntry& entry) {
  return OrderedJson{{"content", entry.content}, {"created_at", entry.created_at}};
}

OrderedJson to_json(const AiMemories& memories) {
  OrderedJson dirs = OrderedJson::object();
  for (const auto& [dir, entries] : memories.dirs) {
    OrderedJson list = OrderedJson::array();
    for (const auto& entry : entries) list.push_back(to_json(entry));
    dirs[dir] = std::move(list);
  }
  return OrderedJson{{"dirs", std::move(dirs)}};
}

Mismatch JsonReader<AiConfig>::read(const Json& value, AiConfig& out) {
  FieldReader reader(value, "struct AiConfig");
  reader.required("api_url", out.api_url)
      .required("api_key", out.api_key)
      .required("model", out.model)
      .required("temperature", out.temperature)
      .required("max_tokens", out.max_tokens);
  defaulted(reader, value, "system_prompt", out.system_prompt);
  defaulted(reader, value, "base_prompt", out.base_prompt);
  defaulted(reader, value, "search_api_key", out.search_api_key);
  defaulted(reader, value, "search_provider", out.search_provider);
  // The required fields have to pass before provider_keys is looked up. When that key is absent,
  // out keeps the map it came with.
  if (auto mismatch = reader.result()) return mismatch;
  auto keys = value.find("provider_keys");
  if (keys != value.end()) return read_json_map(*keys, out.provider_keys);
  return std::nullopt;
}

Mismatch JsonReader<MemoryEntry>::read(const Json& value, MemoryEntry& out) {
  return FieldReader(value, "struct MemoryEntry")
      .required("content", out.content)
      .required("created_at", out.created_at)
      .result();
}

Mismatch JsonReader<AiMemories>::read(const Json& value, AiMemories& out) {
  FieldReader reader(value, "struct AiMemories");
  Json dirs;
  reader.required("dirs", dirs);
  if (auto mismatch = reader.result()) return mismatch;
  return read_json_map(dirs, out.dirs);
}

fs::path config_path(const fs::path& quirel_dir) { return in_product_folder(quirel_dir, "ai-config.json"); }

fs::path memories_path(const fs::path& quirel_dir) { return in_product_folder(quirel_dir, "ai-memories.json"); }

namespace {

// The middle part keeps the two kinds of key apart: a provider address that happened to read
// "api_key" still could not collide with the settings field of that name.
SecretKey settings_key(const char* field) { return {"ai-key", "settings", field}; }
SecretKey provider_key(const std::string& api_url) { return {"ai-key", "provider", api_url}; }

std::optional<AiConfig> read_config_file(const fs::path& quirel_dir) {
  auto config = read_record_file<AiConfig>(config_path(quirel_dir));
  if (!config) return std::nullopt;
  return std::move(config).value();
}

}  // namespace

AiConfigStore::AiConfigStore(fs::path quirel_dir, std::shared_ptr<CredentialStore> store, Notice on_unavailable)
    : quirel_dir_(std::move(quirel_dir)), secrets_(std::move(store), std::move(on_unavailable)) {}

std::optional<AiConfig> AiConfigStore::load() {
  std::lock_guard lock(mutex_);
  auto config = read_config_file(quirel_dir_);
  if (!config) return std::nullopt;
  // Collected afresh, so a key that was unreadable last time but answers now is no longer held
  // back by split. When there is no config to load, the early return above leaves the earlier set
  // in place.
  std::set<SecretKey> unknown;
  config->api_key = joined(settings_key("api_key"), config->api_key, unknown);
  config->search_api_key = joined(settings_key("search_api_key"), config->search_api_key, unknown);
  for (auto& [url, key] : config->provider_keys) key = joined(provider_key(url), key, unknown);
  unknown_ = std::move(unknown);
  return config;
}

Status AiConfigStore::save(const AiConfig& config) {
  // Keys go into request headers, where a line break would add a header.
  bool refused = has_control_character(config.api_key) || has_control_character(config.search_api_key) ||
                 std::any_of(config.provider_keys.begin(), config.provider_keys.end(),
                             [](const auto& entry) { return has_control_character(entry.second); });
  if (refused) return fail("Failed to save config: an API key must not contain line breaks or control characters");
  std::lock_guard lock(mutex_);
  // Read before the write below replaces the file, because the old record is what tells which
  // provider addresses have been dropped.
  auto previous = read_config_file(quirel_dir_);
  AiConfig record = config;
  record.api_key = split(settings_key("api_key"), config.api_key);
  record.search_api_key = split(settings_key("search_api_key"), config.search_api_key);
  for (auto& [url, key] : record.provider_keys) key = split(provider_key(url), key);
  if (previous) {
    // With addresses A and B on file and only A in the new config, B's key is forgotten. Without a
    // readable old record there is nothing to compare, and no key is forgotten.
    for (const auto& [url, key] : previous->provider_keys) {
      if (config.provider_keys.count(url)) continue;
      // The address was forgotten, and its key with it.
      secrets_.forget(provider_key(url));
      // Otherwise the address, if entered again later with an empty key, would still count as one
      // the load could not read.
      unknown_.erase(provider_key(url));
    }
  }
  // Comes after the split calls, since their results decide which text each key field of the file
  // gets.
  auto written = write_secret_file(config_path(quirel_dir_), dump_pretty(to_json(record)));
  if (!written) return fail("Failed to save config: " + written.error());
  return ok();
}

std::string AiConfigStore::joined(const SecretKey& key, const std::string& file_value, std::set<SecretKey>& unknown) {
  auto read = secrets_.read(key, file_value);
  if (read.known) return std::move(read.value);
  // Remembered so that split can tell this empty text from a key the user has cleared.
  unknown.insert(key);
  return {};
}

// Returns the text the file should hold for a key. Say a load could not read the key and the user
// then changes only the model: the key arrives empty, is found in unknown_, and the store is not
// touched. A value that is not empty was newly entered, so it ends the unknown state and goes to
// the store; an empty one that was known goes there too, as a cleared key.
std::string AiConfigStore::split(const SecretKey& key, const std::string& value) {
  // Empty because the last load could not read it, not because it was cleared.
  if (value.empty() && unknown_.count(key)) return {};
  unknown_.erase(key);
  return secrets_.split(key, value);
}

std::vector<MemoryEntry> ai_load_memories(const fs::path& quirel_dir, const std::string& dir) {
  auto memories = read_record_file<AiMemories>(memories_path(quirel_dir));
  if (!memories) return {};
  // The folder text is compared as it stands, so "/a" and "/a/" have separate notes.
  auto found = memories->dirs.find(dir);
  if (found == memories->dirs.end()) return {};
  return found->second;
}

Status ai_save_memory(const fs::path& quirel_dir, const std::string& dir, const std::string& content,
                      SystemTime saved_at) {
  auto path = memories_path(quirel_dir);
  AiMemories memories;
  std::error_code missing;
  // The link itself is examined, not its target, so a dangling link counts as present and takes
  // the keep-aside path when it cannot be read.
  if (fs::exists(fs::symlink_status(path, missing))) {
    auto stored = read_record_file<AiMemories>(path);
    if (stored) {
      memories = std::move(stored).value();
    } else {
      // If the unreadable file cannot be moved away, the save stops here; going on would overwrite
      // it with a record holding just the new note.
      if (auto kept = keep_aside(path); !kept) return fail("Failed to save memories: " + kept.error());
    }
  }
  auto& notes = memories.dirs[dir];
  notes.push_back({content, saved_at_text(saved_at)});
  // Notes are appended, so the oldest are in front: with 21 the first one goes, and a longer list
  // from the file is cut to 20 in one step. The size check keeps the iterator arithmetic in range.
  if (notes.size() > kNotesPerFolder) notes.erase(notes.begin(), notes.end() - kNotesPerFolder);
  auto written = write_file_atomic(path, dump_pretty(to_json(memories)));
  if (!written) return fail("Failed to save memories: " + written.error());
  return ok();
}

}  // namespace quirel
