#include "ai/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

#include "ai/record_json.h"
#include "framework/files.h"
#include "framework/http_client.h"

namespace quirel {

namespace {

namespace fs = std::filesystem;

constexpr size_t kNotesPerFolder = 20;
constexpr auto kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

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
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() % 1000000;
  const char* fraction = micros == 0 ? "" : micros % 1000 == 0 ? "%.3f" : "%.6f";
  return format_utc(time, std::string("%Y-%m-%dT%H:%M:%S") + fraction + "+00:00");
}

}  // namespace

OrderedJson to_json(const AiConfig& config) {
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
  if (auto mismatch = reader.result()) return mismatch;
  auto keys = value.find("provider_keys");
  if (keys != value.end()) return ai::read_json_map(*keys, out.provider_keys);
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
  return ai::read_json_map(dirs, out.dirs);
}

fs::path config_path(const fs::path& quirel_dir) { return in_product_folder(quirel_dir, "ai-config.json"); }

fs::path memories_path(const fs::path& quirel_dir) { return in_product_folder(quirel_dir, "ai-memories.json"); }

std::optional<AiConfig> ai_load_config(const fs::path& quirel_dir) {
  auto config = ai::read_record_file<AiConfig>(config_path(quirel_dir));
  if (!config) return std::nullopt;
  return std::move(config).value();
}

Status ai_save_config(const fs::path& quirel_dir, const AiConfig& config) {
  // Keys go into request headers, where a line break would add a header.
  bool refused = has_control_character(config.api_key) || has_control_character(config.search_api_key) ||
                 std::any_of(config.provider_keys.begin(), config.provider_keys.end(),
                             [](const auto& entry) { return has_control_character(entry.second); });
  if (refused) return fail("Failed to save config: an API key must not contain line breaks or control characters");
  auto path = config_path(quirel_dir);
  // An older file may be wider; narrow it first so the key is never
  // written into a file others can read.
  ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
  auto written = write_file_atomic(path, dump_pretty(to_json(config)), kOwnerOnly);
  if (!written) return fail("Failed to save config: " + written.error());
  return ok();
}

std::vector<MemoryEntry> ai_load_memories(const fs::path& quirel_dir, const std::string& dir) {
  auto memories = ai::read_record_file<AiMemories>(memories_path(quirel_dir));
  if (!memories) return {};
  auto found = memories->dirs.find(dir);
  if (found == memories->dirs.end()) return {};
  return found->second;
}

Status ai_save_memory(const fs::path& quirel_dir, const std::string& dir, const std::string& content,
                      SystemTime saved_at) {
  auto path = memories_path(quirel_dir);
  AiMemories memories;
  std::error_code missing;
  if (fs::exists(fs::symlink_status(path, missing))) {
    auto stored = ai::read_record_file<AiMemories>(path);
    if (stored) {
      memories = std::move(stored).value();
    } else {
      if (auto kept = keep_aside(path); !kept) return fail("Failed to save memories: " + kept.error());
    }
  }
  auto& notes = memories.dirs[dir];
  notes.push_back({content, saved_at_text(saved_at)});
  if (notes.size() > kNotesPerFolder) notes.erase(notes.begin(), notes.end() - kNotesPerFolder);
  auto written = write_file_atomic(path, dump_pretty(to_json(memories)));
  if (!written) return fail("Failed to save memories: " + written.error());
  return ok();
}

}  // namespace quirel
