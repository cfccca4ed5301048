/*
 * Words an exit status and a capture's limits for the tools' answers; each line of a note starts
 * with its own line feed, ready to append.
 */
#include "ai/tools/process_text.h"

namespace quirel {

std::string exit_status_text(const ExitStatus& status) {
  return status.code ? "Some(" + std::to_string(*status.code) + ")" : "None";
}

std::string capture_note(const ProcessOutput& output) {
  std::string note;
  if (output.stdout_truncated || output.stderr_truncated) {
    note += "\n[Output truncated: only the first 16 MiB of each stream were kept]";
  }
  if (output.left_running) note += "\n[A process it started is still running in the background]";
  return note;
}

}  // namespace quirel
