// MCP at start and at exit: once the event loop is ready every enabled
// server is connected and its tools handed to the assistant, and the health
// loop starts; at the exit request the loop stops and every server process
// is stopped in the background.
#pragma once

#include "framework/app_handle.h"

namespace quirel::mcp {

void start_mcp(const AppHandle& app);
void stop_mcp(const AppHandle& app);

}  // namespace quirel::mcp
