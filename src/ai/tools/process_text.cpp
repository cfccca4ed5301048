#include "ai/tools/process_text.h"

namespace quirel {

std::string exit_status_text(const ExitStatus& status) {
  return status.code ? "Some(" + std::to_string(*status.code) + ")" : "None";
}

std::string capture_note(const ProcessOutput& output) {
  if (!output.stdout_truncated && !output.stderr_truncated) return {};
  return "\n[Output truncated: only the first 16 MiB of each stream were kept]";
}

}  // namespace quirel
