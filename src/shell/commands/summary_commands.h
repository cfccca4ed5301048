// The chat panel's summary request (compaction and folder note).
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_summary_commands(CommandTable& table);

}  // namespace quirel
