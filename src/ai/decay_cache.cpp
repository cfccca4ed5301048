/*
 * Moves an oversized tool output out of the chat and into a file, leaving a shortened text in its
 * place. set_aside_tool_output drives the work: it names the file, shortens the output, words the
 * hint, queues a memory about the event and writes the file. The memory is saved on the task pool,
 * so the chat does not wait for the store. cleanup_decay_cache later clears old files from the
 * same folder.
 */
#include "ai/decay_cache.h"

#include <cstdio>
#include <fmt/format.h>

#include "ai/aged_files.h"
#include "ai/context_trim.h"
#include "framework/text.h"
#include "framework/files.h"
#include "framework/ids.h"

namespace quirel {

namespace {
constexpr float kDecayImportance = 0.3f;
constexpr std::chrono::seconds kCacheLifetime{86400};
}  // namespace

std::filesystem::path decay_cache_dir(const std::filesystem::path& quirel_dir) { return quirel_dir / "decay-cache"; }

std::string decay_file_name(std::string_view tool_name) {
  // The first eight hex digits of a random UUID keep two outputs of the same tool from sharing a
  // file.
  return fmt::format("decay-{}-{}.txt", safe_name(tool_name), random_uuid_v4().substr(0, 8));
}

Memory decay_memory(std::string_view tool_name, std::string_view summary, size_t size, SystemTime at) {
  Memory memory;
  // The memory holds the size and, where there is one, the summary, but not the output itself.
  memory.content = summary.empty()
                       ? fmt::format("Tool '{}' produced large output ({}KB), saved to decay cache.", tool_name,
                                     size_in_kb(size))
                       : fmt::format("Tool '{}': {} Output was {}KB, saved to decay cache.", tool_name, summary,
                                     size_in_kb(size));
  memory.memory_type = MemoryType::Episodic;
  memory.importance = kDecayImportance;
  memory.metadata = MemoryMetadata{{fmt::format("decay:{}", tool_name), "auto-decay"}, "auto-decay", std::nullopt};
  memory.created_at = unix_seconds(at);
  memory.accessed_at = memory.created_at;
  return memory;
}

void save_decay_memory(TaskPool& tasks, std::shared_ptr<MemoryStore> store, std::string tool_name,
                       std::string summary, size_t size) {
  // The task may run after the caller has returned, so it owns its strings and its share of the
  // store and holds no view into the output. The memory is stamped when the task runs, and a
  // failed save is only printed.
  tasks.spawn([store = std::move(store), tool_name = std::move(tool_name), summary = std::move(summary), size] {
    auto saved = store->save(decay_memory(tool_name, summary, size, now()));
    if (!saved) std::fprintf(stderr, "[ai:decay] failed to save decay memory: %s\n", saved.error().c_str());
  });
}

std::string set_aside_tool_output(TaskPool& tasks, std::shared_ptr<MemoryStore> store,
                                  const std::filesystem::path& quirel_dir, std::string_view tool_name,
                                  std::string_view output) {
  auto dir = decay_cache_dir(quirel_dir);
  // A failure here is not reported by itself; without the folder the write below fails and the
  // other return is taken.
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  std::string path = (dir / decay_file_name(tool_name)).string();
  // Shortening comes before the hint and the memory because both use its summary. The size they
  // are given is that of the full output, not of the shortened text.
  Truncation shortened = smart_truncate(output, tool_name);
  std::string hint = decay_tool_hint(tool_name, path, output.size(), shortened.summary);
  save_decay_memory(tasks, std::move(store), std::string(tool_name), shortened.summary, output.size());
  if (write_file_atomic(path, output)) {
    return fmt::format("{}\n\n[Output too large ({}KB) \u2014 full content saved to: {}]\n{}", shortened.text,
                       size_in_kb(output.size()), path, hint);
  }
  return fmt::format("{}\n[Truncated: result was {} bytes]\n{}", default_truncate(output).text, output.size(), hint);
}

void cleanup_decay_cache(const std::filesystem::path& quirel_dir) {
  // The lifetime of 86400 seconds is one day.
  ai::remove_files_older_than(decay_cache_dir(quirel_dir), kCacheLifetime);
}

}  // namespace quirel
