/*
 * Saves a conversation in two layers: write_transcript does the folder, clean-up and file work in
 * the caller's thread and returns its error, while save_transcript hands that work to the task
 * pool and can only log a failure.
 */
#include "ai/transcripts.h"

#include <cstdio>

#include "ai/aged_files.h"
#include "framework/text.h"
#include "framework/files.h"

namespace quirel {

namespace {
constexpr std::chrono::seconds kTranscriptLifetime{604800};
}

std::filesystem::path transcripts_dir(const std::filesystem::path& quirel_dir) { return quirel_dir / "transcripts"; }

std::string transcript_file_name(std::string_view session_id, SystemTime at) {
  // The time has whole seconds, so two saves of one session within the same second get the same
  // name.
  return format_utc(at, "%Y%m%d_%H%M%S") + "_" + safe_name(session_id) + ".json";
}

Status write_transcript(const std::filesystem::path& quirel_dir, std::string_view session_id,
                        const std::vector<ChatMessage>& conversation, SystemTime at) {
  auto dir = transcripts_dir(quirel_dir);
  // With an error code the call reports failure without throwing; an existing folder is no error.
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail("failed to create dir: " + os_error_text(error.value()));
  ai::remove_files_older_than(dir, kTranscriptLifetime);
  auto written = write_file_atomic(dir / transcript_file_name(session_id, at), dump_compact(to_json(conversation)));
  if (!written) return fail("failed to write: " + written.error());
  return ok();
}

void save_transcript(TaskPool& tasks, const std::filesystem::path& quirel_dir, std::string session_id,
                     std::vector<ChatMessage> conversation) {
  // The task owns copies, because the caller's arguments may be gone when it runs.
  tasks.spawn([quirel_dir, session_id = std::move(session_id), conversation = std::move(conversation)] {
    // The time is taken when the task runs, not when the save was requested.
    auto written = write_transcript(quirel_dir, session_id, conversation, now());
    if (!written) std::fprintf(stderr, "[ai:transcript] %s\n", written.error().c_str());
  });
}

}  // namespace quirel
