// Where the process's one long-term memory store lives: the data folder,
// else a folder in the system's temporary folder, else a folder of this
// process alone. The temporary folders are private (0700); one that exists
// as a link or belongs to another user is never used.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "ai/memory/store.h"

namespace quirel {

using MemoryStoreOpener = std::function<Result<std::shared_ptr<MemoryStore>>(const std::filesystem::path&)>;

// Error: "Cannot create memory store even in temp directory: {}".
// `quirel_folder` is the application's own folder in the data folder.
Result<std::shared_ptr<MemoryStore>> open_memory_store(const std::filesystem::path& quirel_folder,
                                                        const std::filesystem::path& temp_dir,
                                                        const MemoryStoreOpener& open);

// Creates `folder` 0700, or accepts it when it is a directory of ours that
// is not a link.
Status prepare_private_folder(const std::filesystem::path& folder);

std::filesystem::path system_temp_dir();

}  // namespace quirel
