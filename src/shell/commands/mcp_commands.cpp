/*
 * Lets the settings page add, remove, restart and list MCP servers and read their tools and call
 * log. Each handler passes a small piece of work to with_registry, which runs it on the shared
 * registry, and turns the outcome into JSON once that work has returned. The time spent inside the
 * work holds up other users of the registry, so it is kept to the registry call itself.
 */
#include "shell/commands/mcp_commands.h"

#include "mcp/state.h"

namespace quirel {

namespace {

// Works for any row type that has an mcp::to_json; an empty list gives an empty array.
template <class Row>
OrderedJson rows(const std::vector<Row>& list) {
  OrderedJson answer = OrderedJson::array();
  for (const auto& row : list) answer.push_back(mcp::to_json(row));
  return answer;
}

// The plain auto return type, here and in the lambdas passed in, yields a value and not a
// reference. The lists can therefore be converted after the registry has been let go.
template <class Work>
auto with_registry(const AppHandle& app, Work&& work) {
  return app.state<mcp::McpState>().registry->with(std::forward<Work>(work));
}

}  // namespace

void register_mcp_commands(CommandTable& table) {
  table.async("mcp_add_server", [](Args& args, const AppHandle& app) -> CommandResult {
    auto config = args.get<mcp::McpServerConfig>("config");
    if (args.failed()) return args.error();
    // The lambda captures by reference, so it may move config out; config must not be used after
    // this.
    return answer(with_registry(app, [&](mcp::McpRegistry& registry) { return registry.add_server(std::move(config)); }));
  });
  table.async("mcp_remove_server", [](Args& args, const AppHandle& app) -> CommandResult {
    auto id = args.get<std::string>("id");
    if (args.failed()) return args.error();
    // remove_server gives nothing back to report, so the answer is null even for an id that
    // matched no server.
    with_registry(app, [&](mcp::McpRegistry& registry) { registry.remove_server(id); });
    return OrderedJson(nullptr);
  });
  table.async("mcp_restart_server", [](Args& args, const AppHandle& app) -> CommandResult {
    auto id = args.get<std::string>("id");
    if (args.failed()) return args.error();
    return answer(with_registry(app, [&](mcp::McpRegistry& registry) { return registry.restart_server(id); }));
  });
  table.async("mcp_list_servers", [](Args&, const AppHandle& app) -> CommandResult {
    return rows(with_registry(app, [](mcp::McpRegistry& registry) { return registry.statuses(); }));
  });
  table.async("mcp_list_tools", [](Args&, const AppHandle& app) -> CommandResult {
    return rows(with_registry(app, [](mcp::McpRegistry& registry) { return registry.tool_infos(); }));
  });
  table.async("mcp_config_problem", [](Args&, const AppHandle& app) -> CommandResult {
    auto problem = with_registry(app, [](mcp::McpRegistry& registry) { return registry.config_problem(); });
    // Null means there is no problem to show; otherwise the answer is the problem's text.
    return problem ? OrderedJson(*problem) : OrderedJson(nullptr);
  });
  table.async("mcp_tool_logs", [](Args&, const AppHandle& app) -> CommandResult {
    return rows(with_registry(app, [](mcp::McpRegistry& registry) { return registry.tool_logs(); }));
  });
}

}  // namespace quirel
