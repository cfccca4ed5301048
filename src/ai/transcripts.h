// Chat transcripts: each finished turn's message list as one compact JSON
// array in the flat folder "transcripts" of the product folder, named by the
// UTC time and the session id; files older than seven days are deleted by
// the next save. Nothing reads them back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_records.h"
#include "framework/clock.h"
#include "framework/result.h"
#include "framework/task_pool.h"

namespace quirel {

std::filesystem::path transcripts_dir(const std::filesystem::path& quirel_dir);

// "{%Y%m%d_%H%M%S}_{safe session id}.json"
std::string transcript_file_name(std::string_view session_id, SystemTime at);

// The writing task's work. Errors (without the tag): "failed to create
// dir: {}", "failed to write: {}".
Status write_transcript(const std::filesystem::path& quirel_dir, std::string_view session_id,
                        const std::vector<ChatMessage>& conversation, SystemTime at);

// Returns at once; the task reports failures as "[ai:transcript] " lines on
// standard error.
void save_transcript(TaskPool& tasks, const std::filesystem::path& quirel_dir, std::string session_id,
                     std::vector<ChatMessage> conversation);

}  // namespace quirel
