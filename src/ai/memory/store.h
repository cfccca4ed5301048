// The long-term memory store: one JSON file per memory in a folder per kind
// ("core", "episodic", "procedural", "semantic") under the store's folder,
// plus index.json, the copy on disk of the in-memory index (kind,
// importance, workspace and tags of every memory; never the content).
//
// The in-memory index is the authority while the process runs. Its mutex is
// held only for index work; memory files are read and written outside it.
// Every file is written atomically. Above 500 entries a save evicts
// episodic memories of importance below 0.3, lowest first.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/memory/types.h"
#include "framework/result.h"

namespace quirel {

// Every operation may block on files; call it from a task.
class MemoryStore {
 public:
  virtual ~MemoryStore() = default;
  // The id it was stored under: its own, or a new UUID when empty. Stores
  // the memory unchanged; an existing id is overwritten.
  virtual Result<std::string> save(Memory memory) = 0;
  // Memories whose lower-cased content contains the lower-cased query (all
  // for the empty query), by importance then last access, newest first; at
  // most `limit`. Unreadable files are skipped.
  virtual Result<std::vector<Memory>> search(std::string_view query, size_t limit) = 0;
  // Every core memory, most important first.
  virtual Result<std::vector<Memory>> get_core_memories() = 0;
  // Nothing for an unknown id; a file that cannot be read is an error.
  virtual Result<std::optional<Memory>> get_by_id(std::string_view id) = 0;
  // Errors: "Memory not found: {id}", or the file's error.
  virtual Status update_importance(std::string_view id, float importance) = 0;
  virtual Status delete_memory(std::string_view id) = 0;
};

// The one store of the process, registered at start-up.
struct MemoryStoreState {
  std::shared_ptr<MemoryStore> store;
};

class FileMemoryStore final : public MemoryStore {
 public:
  static constexpr size_t kEvictionThreshold = 500;

  // Creates the kind folders, then reads index.json or, when it is missing
  // or damaged, rebuilds it from the memory files. Errors: "Failed to
  // create memory directory {kind}: {}", "Failed to read {kind} directory:
  // {}", or the index write's error.
  static Result<std::shared_ptr<FileMemoryStore>> create(std::filesystem::path base_dir);

  Result<std::string> save(Memory memory) override;
  Result<std::vector<Memory>> search(std::string_view query, size_t limit) override;
  Result<std::vector<Memory>> get_core_memories() override;
  Result<std::optional<Memory>> get_by_id(std::string_view id) override;
  Status update_importance(std::string_view id, float importance) override;
  Status delete_memory(std::string_view id) override;

 private:
  FileMemoryStore(std::filesystem::path base_dir, MemoryIndex index)
      : base_dir_(std::move(base_dir)), index_(std::move(index)) {}
  void evict_locked();
  std::vector<std::pair<std::string, std::string>> ids_of_type(std::optional<std::string_view> type);

  std::filesystem::path base_dir_;
  std::mutex mutex_;
  MemoryIndex index_;
};

// base_dir/type/"{id}.json"
std::filesystem::path memory_file_path(const std::filesystem::path& base_dir, std::string_view type,
                                       std::string_view id);
// Errors: "Failed to read memory {id}: {}", "Failed to parse memory {id}: {}".
Result<Memory> load_memory_file(const std::filesystem::path& base_dir, std::string_view type, std::string_view id);
// Error: "Failed to write memory file: {}".
Status save_memory_file(const std::filesystem::path& base_dir, const Memory& memory);
// Error: "Failed to write temp index: {}"; the old index.json stays intact.
Status write_index_to_disk(const std::filesystem::path& base_dir, const MemoryIndex& index);

}  // namespace quirel
