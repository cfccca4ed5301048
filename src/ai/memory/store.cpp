/*
 * Keeps memories as JSON files and finds them through an in-memory index. create prepares the
 * folders and loads or rebuilds that index; afterwards a query copies ids and kinds out of it
 * under the mutex and reads the files with the mutex released. save writes the memory file before
 * the index, while delete_memory updates the index before removing the file. Either way, stopping
 * between the two steps leaves a file without an entry, not an entry without its file.
 */
#include "ai/memory/store.h"

#include <algorithm>

#include "framework/record_json.h"
#include "framework/files.h"
#include "framework/ids.h"
#include "framework/utf8.h"

namespace quirel {

namespace {

namespace fs = std::filesystem;

// The comparison is strict, so a memory of exactly 0.3 stays. A 0.3 read back from a file is
// narrowed to float and equals this constant.
constexpr float kEvictableBelow = 0.3f;

// Ids become file names: one that could leave its kind folder is refused.
bool usable_id(std::string_view id) {
  // A slash would lead into another folder, and a zero byte would end the path early in the
  // operating system's file calls.
  return id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

// Starts from an empty index and scans the kind folders that exist. A file that doesn't parse is
// left on disk but gets no entry. If two folders hold the same id, the kind later in kMemoryTypes
// wins.
Result<MemoryIndex> rebuild_index(const fs::path& base_dir) {
  MemoryIndex index;
  for (MemoryType type : kMemoryTypes) {
    auto kind = std::string(memory_type_text(type));
    std::error_code error;
    if (!fs::is_directory(base_dir / kind, error)) continue;
    fs::directory_iterator entries(base_dir / kind, error);
    if (error) return fail("Failed to read " + kind + " directory: " + os_error_text(error.value()));
    for (const auto& entry : entries) {
      if (entry.path().extension() != ".json") continue;
      auto memory = read_record_file<Memory>(entry.path());
      if (!memory) continue;
      index.memories.insert_or_assign(memory->id, index_entry_of(*memory));
    }
  }
  return index;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

// The suffix is appended as text, so a dot in the id survives: "a.b" gives "a.b.json".
fs::path memory_file_path(const fs::path& base_dir, std::string_view type, std::string_view id) {
  return base_dir / std::string(type) / (std::string(id) + ".json");
}

Result<Memory> load_memory_file(const fs::path& base_dir, std::string_view type, std::string_view id) {
  auto text = read_whole_file(memory_file_path(base_dir, type, id));
  if (!text) return fail("Failed to read memory " + std::string(id) + ": " + text.error());
  auto memory = parse_record<Memory>(*text);
  if (!memory) return fail("Failed to parse memory " + std::string(id) + ": " + memory.error());
  return memory;
}

// The folder follows from the memory's own kind, so file location and stored field agree.
Status save_memory_file(const fs::path& base_dir, const Memory& memory) {
  auto path = memory_file_path(base_dir, memory_type_text(memory.memory_type), memory.id);
  auto written = write_file_atomic(path, dump_pretty(to_json(memory)));
  if (!written) return fail("Failed to write memory file: " + written.error());
  return ok();
}

Status write_index_to_disk(const fs::path& base_dir, const MemoryIndex& index) {
  auto written = write_file_atomic(base_dir / "index.json", dump_pretty(to_json(index)));
  if (!written) return fail("Failed to write temp index: " + written.error());
  return ok();
}

Result<std::shared_ptr<FileMemoryStore>> FileMemoryStore::create(fs::path base_dir) {
  for (MemoryType type : kMemoryTypes) {
    auto kind = std::string(memory_type_text(type));
    std::error_code error;
    fs::create_directories(base_dir / kind, error);
    if (error) return fail("Failed to create memory directory " + kind + ": " + os_error_text(error.value()));
  }
  // An index that parses is taken as it stands, without comparing it to the memory files. Only a
  // failed read leads to a rebuild, which is written back at once so that the next start finds it.
  auto index = read_record_file<MemoryIndex>(base_dir / "index.json");
  if (!index) {
    index = rebuild_index(base_dir);
    if (!index) return std::move(index).take_error();
    if (auto written = write_index_to_disk(base_dir, *index); !written) return std::move(written).take_error();
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<FileMemoryStore>(new FileMemoryStore(std::move(base_dir), std::move(index).value()));
}

// A failed write of the memory file returns before the index is touched.
Result<std::string> FileMemoryStore::save(Memory memory) {
  if (memory.id.empty()) memory.id = random_uuid_v4();
  if (!usable_id(memory.id)) return fail("Invalid memory id: " + memory.id);
  if (auto written = save_memory_file(base_dir_, memory); !written) return std::move(written).take_error();

  // Held from the insertion through the index write, so that two saves can't put an older index
  // over a newer one.
  std::lock_guard lock(mutex_);
  index_.memories.insert_or_assign(memory.id, index_entry_of(memory));
  if (auto written = write_index_to_disk(base_dir_, index_); !written) return std::move(written).take_error();
  // 500 entries are allowed; the 501st starts an eviction, after which the index on disk has to be
  // written again.
  if (index_.memories.size() > kEvictionThreshold) {
    evict_locked();
    if (auto written = write_index_to_disk(base_dir_, index_); !written) return std::move(written).take_error();
  }
  return memory.id;
}

// The caller must hold mutex_ and have more than 500 entries, or the unsigned subtraction for the
// excess would wrap round. With 503 entries the excess is 3; if only two candidates exist, both go
// and 501 remain, so the store can stay above the threshold.
void FileMemoryStore::evict_locked() {
  std::vector<std::pair<std::string, float>> candidates;
  for (const auto& [id, entry] : index_.memories) {
    if (entry.type == "episodic" && entry.importance < kEvictableBelow) candidates.emplace_back(id, entry.importance);
  }
  // A NaN importance fails the test above and never becomes a candidate, so plain < is a valid
  // order here.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  size_t excess = index_.memories.size() - kEvictionThreshold;
  for (size_t i = 0; i < std::min(excess, candidates.size()); ++i) {
    remove_quietly(memory_file_path(base_dir_, "episodic", candidates[i].first));
    index_.memories.erase(candidates[i].first);
  }
}

// Returns copies of id and kind, so callers can read files without the lock. A memory deleted in
// the meantime fails to load and is skipped by them.
std::vector<std::pair<std::string, std::string>> FileMemoryStore::ids_of_type(std::optional<std::string_view> type) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> ids;
  for (const auto& [id, entry] : index_.memories) {
    if (!type || entry.type == *type) ids.emplace_back(id, entry.type);
  }
  return ids;
}

Result<std::vector<Memory>> FileMemoryStore::search(std::string_view query, size_t limit) {
  std::string needle = lower_case(query);
  std::vector<Memory> found;
  // There is no content in the index, so each search reads every indexed file, whatever the limit.
  for (const auto& [id, type] : ids_of_type(std::nullopt)) {
    auto memory = load_memory_file(base_dir_, type, id);
    if (!memory) continue;
    if (needle.empty() || lower_case(memory->content).find(needle) != std::string::npos) {
      found.push_back(std::move(memory).value());
    }
  }
  // Importance 0.8 accessed at 200 comes before 0.8 accessed at 100, and both before 0.5 accessed
  // at 900. Access time decides only when neither importance ranks higher.
  std::stable_sort(found.begin(), found.end(), [](const Memory& a, const Memory& b) {
    if (more_important(a.importance, b.importance)) return true;
    if (more_important(b.importance, a.importance)) return false;
    return a.accessed_at > b.accessed_at;
  });
  if (found.size() > limit) found.resize(limit);
  return found;
}

Result<std::vector<Memory>> FileMemoryStore::get_core_memories() {
  std::vector<Memory> core;
  for (const auto& [id, type] : ids_of_type("core")) {
    auto memory = load_memory_file(base_dir_, type, id);
    if (memory) core.push_back(std::move(memory).value());
  }
  std::stable_sort(core.begin(), core.end(),
                   [](const Memory& a, const Memory& b) { return more_important(a.importance, b.importance); });
  return core;
}

Result<std::optional<Memory>> FileMemoryStore::get_by_id(std::string_view id) {
  std::string type;
  {
    std::lock_guard lock(mutex_);
    auto entry = index_.memories.find(std::string(id));
    if (entry == index_.memories.end()) return std::optional<Memory>();
    type = entry->second.type;
  }
  // The lock is already released, so a memory deleted since the lookup gives a read error here
  // rather than an empty result.
  auto memory = load_memory_file(base_dir_, type, id);
  if (!memory) return std::move(memory).take_error();
  return std::optional<Memory>(std::move(memory).value());
}

Status FileMemoryStore::update_importance(std::string_view id, float importance) {
  std::string type;
  {
    std::lock_guard lock(mutex_);
    auto entry = index_.memories.find(std::string(id));
    if (entry == index_.memories.end()) return fail("Memory not found: " + std::string(id));
    type = entry->second.type;
  }
  auto memory = load_memory_file(base_dir_, type, id);
  if (!memory) return std::move(memory).take_error();
  memory->importance = importance;
  if (auto written = save_memory_file(base_dir_, *memory); !written) return written;

  std::lock_guard lock(mutex_);
  // Looked up again because the entry may have been deleted while the file was handled without the
  // lock; an old iterator could be invalid.
  auto entry = index_.memories.find(std::string(id));
  if (entry != index_.memories.end()) entry->second.importance = importance;
  return write_index_to_disk(base_dir_, index_);
}

Status FileMemoryStore::delete_memory(std::string_view id) {
  std::string type;
  {
    std::lock_guard lock(mutex_);
    auto entry = index_.memories.find(std::string(id));
    if (entry == index_.memories.end()) return fail("Memory not found: " + std::string(id));
    // The kind is copied before the erase, which invalidates the iterator; the file path below
    // still needs it.
    type = entry->second.type;
    index_.memories.erase(entry);
    if (auto written = write_index_to_disk(base_dir_, index_); !written) return written;
  }
  // A failed removal is ignored: without an index entry the memory is already out of reach for
  // lookups.
  remove_quietly(memory_file_path(base_dir_, type, id));
  return ok();
}

}  // namespace quirel
