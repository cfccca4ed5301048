/*
 * Tests how the tools of MCP servers become tools of the app: which names they get, and how they
 * behave from start-up to exit. The naming test calls a plain function, while the lifecycle test
 * saves a config file, lets a registry read it, starts real servers and calls their tools through
 * the app's tool registry. Both registries sit in AppServices and are put there before start_mcp
 * runs. The last test calls a bridge tool with neither of them present.
 */
#include "mcp/bridge.h"

#include <gtest/gtest.h>

#include "mcp/lifecycle.h"
#include "mcp_test_support.h"
#include "workspace_test_support.h"

namespace quirel::mcp {
namespace {

using testing::TempDir;

TEST(McpBridgeName, KeepsFittingNamesAndReducesOthersToDistinctOnes) {
  EXPECT_EQ(bridge_tool_name("fs", "read", {}), "mcp__fs__read");
  EXPECT_EQ(bridge_tool_name("my-server", "get_x", {}), "mcp__my-server__get_x");

  auto chinese = bridge_tool_name("文件", "read", {});
  auto other_chinese = bridge_tool_name("笔记", "read", {});
  // "mcp__server__" takes 13 characters, so with 80 more the plain name would have 93 and has to
  // be shortened to fit 64.
  auto long_name = bridge_tool_name("server", std::string(80, 'a'), {});
  auto dotted = bridge_tool_name("a.b", "c", {});
  for (const auto& name : {chinese, other_chinese, long_name, dotted}) {
    EXPECT_TRUE(name.starts_with("mcp__")) << name;
    EXPECT_LE(name.size(), 64u) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"),
              std::string::npos)
        << name;
  }
  EXPECT_NE(chinese, other_chinese);
  // Six underscores: two from "mcp__", one for each of the two Chinese characters (not one per
  // UTF-8 byte), two before "read". What follows "read_" tells this name from that of the other
  // server, whose readable part is the same.
  EXPECT_TRUE(chinese.starts_with("mcp______read_")) << chinese;
  EXPECT_EQ(chinese, bridge_tool_name("文件", "read", {})) << "the same tool keeps its name";

  // "a__b" + "c" and "a" + "b__c" both read mcp__a__b__c.
  auto first = bridge_tool_name("a__b", "c", {});
  // The third argument holds the names already taken; without it this call would have no way to
  // see the clash.
  auto second = bridge_tool_name("a", "b__c", {first});
  EXPECT_EQ(first, "mcp__a__b__c");
  EXPECT_NE(second, first);
}

// Members are destroyed in reverse order, so the folder outlives the services that use files in
// it, and `services` has to be declared before `app`, which is built from it.
class McpLifecycleTest : public ::testing::Test {
 protected:
  // The state as start-up registers it: the registry read from the file.
  void register_state(const std::vector<McpServerConfig>& configs) {
    McpConfigFile file(dir.path() / "mcp-servers.json", testing::memory_secrets());
    file.save(configs);
    services->states.manage<AiToolRegistryState>(std::make_shared<AiToolRegistryState>());
    services->states.manage<McpState>(std::make_shared<McpState>(McpRegistry(file)));
  }
  // Whatever the test did, the health loop ends and every server stops.
  void TearDown() override {
    // A test may end without registering the state, hence the check. After a test that stopped the
    // servers itself this is a second stop, which must do no harm.
    if (services->states.has<McpState>()) stop_mcp(app);
  }
  ToolRegistry& tools() { return *app.state<AiToolRegistryState>().registry; }
  std::vector<std::string> tool_names() {
    std::vector<std::string> names;
    for (const auto& schema : tools().get_schemas_filtered(ToolFilter::all())) names.push_back(schema["function"]["name"]);
    return names;
  }
  ToolResult run(std::string_view name, Json arguments) {
    // The outcome is either a ToolResult, which may still be flagged as an error, or a ToolError.
    // The latter fails the test and yields an empty result, so the caller's own checks still run.
    auto outcome = tools().execute(name, std::move(arguments), ToolContext{"", app, {}, nullptr});
    EXPECT_TRUE(std::holds_alternative<ToolResult>(outcome)) << name;
    return std::holds_alternative<ToolResult>(outcome) ? std::get<ToolResult>(outcome) : ToolResult{};
  }

  TempDir dir;
  std::shared_ptr<AppServices> services = std::make_shared<AppServices>();
  AppHandle app{services};
};

TEST_F(McpLifecycleTest, StartConnectsEnabledServersAndOffersTheirToolsUntilExit) {
  TempDir root;
  root.write("a.md", "alpha\n");
  auto pids = dir.path() / "pids";
  auto disabled = testing::fixture_server("off", {"steady"});
  disabled.enabled = false;
  register_state({testing::fixture_server("fixture", {"steady"}, pids), disabled,
                  testing::filesystem_server("文件", root.path())});
  tools().register_tool(std::make_shared<McpBridgeTool>("mcp__stale__x", "stale", "x", "", Json::object()));

  start_mcp(app);
  // Found by prefix, as the end of a reduced name is not spelled out here; empty while the tool is
  // not offered.
  auto file_tool = [&] {
    auto names = tool_names();
    auto found = std::find_if(names.begin(), names.end(), [](const auto& n) { return n.starts_with("mcp______read_text_file_"); });
    return found == names.end() ? std::string() : *found;
  };
  ASSERT_TRUE(testing::eventually([&] { return !file_tool().empty(); }, std::chrono::seconds(40)));
  auto names = tool_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "mcp__stale__x"), 0) << "the last sync's set replaces the old one";
  EXPECT_EQ(std::count(names.begin(), names.end(), "mcp__fixture__echo"), 1);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& n) { return n.starts_with("mcp__off__"); }), 0);

  EXPECT_EQ(run("mcp__fixture__echo", Json{{"message", "hi"}}).content, "echo: hi");
  auto failed = run("mcp__fixture__fail", Json{{"message", "broken"}});
  // A JSON-RPC error reply reads "call failed"; a result the server flagged itself, as for "nope"
  // below, reads "tool error". Both come back as a ToolResult with is_error set.
  EXPECT_EQ(failed.content, "MCP tool call failed: JSON-RPC error -32603: broken");
  EXPECT_TRUE(failed.is_error);
  // A tool the server does not have: it flags its own result as an error.
  tools().register_tool(std::make_shared<McpBridgeTool>("mcp__fixture__nope", "fixture", "nope", "", Json::object()));
  auto flagged = run("mcp__fixture__nope", Json::object());
  EXPECT_EQ(flagged.content, "MCP tool error: no tool nope");
  EXPECT_TRUE(flagged.is_error);
  EXPECT_EQ(run(file_tool(), Json{{"path", root / "a.md"}}).content, "alpha\n");

  auto logs = app.state<McpState>().registry->with([](McpRegistry& registry) { return registry.tool_logs(); });
  // echo, fail, nope and the file read: failed calls are logged as well.
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs.back().server_id, "文件");
  EXPECT_EQ(logs.back().tool_name, "read_text_file");

  auto pid = testing::recorded_pids(pids).back();
  stop_mcp(app);
  app.tasks().wait_idle();
  EXPECT_TRUE(testing::process_gone(pid)) << "exit stops every server";
  // The tool is still registered after the stop, so the call reaches the bridge and fails there
  // for want of a connection.
  EXPECT_EQ(run("mcp__fixture__echo", Json::object()).content, "MCP tool call failed: Server 'fixture' not connected");
}

TEST(McpBridgeTool, WithoutMcpStateFailsTheCall) {
  auto services = std::make_shared<AppServices>();
  McpBridgeTool tool("mcp__a__b", "a", "b", "", Json::object());
  auto outcome = tool.execute(Json::object(), ToolContext{"", AppHandle(services), {}, nullptr});
  // Here the outcome is a ToolError, unlike a server's failure, which is a ToolResult flagged as
  // an error.
  ASSERT_TRUE(std::holds_alternative<ToolError>(outcome));
  EXPECT_EQ(std::get<ToolError>(outcome).display(), "Execution failed: MCP state not available");
}

}  // namespace
}  // namespace quirel::mcp
