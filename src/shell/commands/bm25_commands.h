// Commands of the workspace full-text index: bm25_init and bm25_search, over
// the application's Bm25State.
#pragma once

#include "shell/command_table.h"

namespace quirel {

void register_bm25_commands(CommandTable& table);

}  // namespace quirel
