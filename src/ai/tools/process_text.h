// How the shell and Python tools word what a child process did.
#pragma once

#include <string>

#include "framework/process.h"

namespace quirel {

// "Some(2)" for an exit code, "None" when a signal ended the process.
std::string exit_status_text(const ExitStatus& status);

// The lines to append when an output stream went past the capture limit and
// when something the child started outlived it, or the empty text.
std::string capture_note(const ProcessOutput& output);

}  // namespace quirel
