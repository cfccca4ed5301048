// Commands of the document history: create_snapshot, list_snapshots,
// get_snapshot_content, get_snapshot_stats and cleanup_snapshots, over the
// snapshot store in the data folder.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_snapshot_commands(CommandTable& table);

}  // namespace quirel
