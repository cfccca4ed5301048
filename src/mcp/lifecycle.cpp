/*
 * Runs the slow MCP work, connecting and disconnecting servers, as pool tasks that share ownership
 * of the registry, so neither start nor exit waits for it.
 */
#include "mcp/lifecycle.h"

#include "mcp/bridge.h"

namespace quirel::mcp {

void start_mcp(const AppHandle& app) {
  auto& state = app.state<McpState>();
  app.tasks().spawn([app, registry = state.registry] {
    registry->with([](McpRegistry& held) { held.connect_all_enabled(); });
    sync_mcp_tools(*app.state<AiToolRegistryState>().registry, *registry);
  });
  state.keep_health_task(start_health_check(state.registry, app.tasks()));
}

void stop_mcp(const AppHandle& app) {
  auto& state = app.state<McpState>();
  // Stopped first, so that no new check begins while servers are being disconnected.
  if (auto health = state.take_health_task()) health->abort();
  app.tasks().spawn([registry = state.registry] { registry->with([](McpRegistry& held) { held.disconnect_all(); }); });
}

}  // namespace quirel::mcp
