// Pruning of the engine's flat folders (decay cache, transcripts) by age.
#pragma once

#include <chrono>
#include <filesystem>

namespace quirel::ai {

// Deletes every file in `dir` last modified strictly more than `age` ago.
// Sub-folders stay; every failure, a missing folder included, is silent.
void remove_files_older_than(const std::filesystem::path& dir, std::chrono::seconds age);

}  // namespace quirel::ai
