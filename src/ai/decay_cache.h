// The decay cache: the full text of a tool output too large for the model
// (above 32768 bytes) is kept in the flat folder "decay-cache" of the
// product folder, the model gets a shortened form with a hint naming the
// file, and an episodic memory of importance 0.3 (never evicted) records
// that the output was set aside. Files older than 24 hours are deleted at
// start-up.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "ai/memory/store.h"
#include "framework/clock.h"
#include "framework/task_pool.h"

namespace quirel {

inline constexpr size_t kOversizedToolOutput = 32768;

std::filesystem::path decay_cache_dir(const std::filesystem::path& quirel_dir);

// "decay-{safe tool name}-{8 hex digits}.txt"
std::string decay_file_name(std::string_view tool_name);

// The record save_decay_memory stores.
Memory decay_memory(std::string_view tool_name, std::string_view summary, size_t size, SystemTime at);

// A task of `tasks`; a failure is one "[ai:decay] " line on standard error.
void save_decay_memory(TaskPool& tasks, std::shared_ptr<MemoryStore> store, std::string tool_name,
                       std::string summary, size_t size);

// For an output longer than kOversizedToolOutput: keeps it in the cache, starts
// the decay memory and answers what the model receives instead.
std::string set_aside_tool_output(TaskPool& tasks, std::shared_ptr<MemoryStore> store,
                                  const std::filesystem::path& quirel_dir, std::string_view tool_name,
                                  std::string_view output);

// Deletes cache files last modified more than 24 hours ago; silent.
void cleanup_decay_cache(const std::filesystem::path& quirel_dir);

}  // namespace quirel
