/*
 * Tests the registry that keeps the MCP server configs, their connections and the log of tool
 * calls. Configs go to a JSON file and environment values to a credential store, and both outlast
 * a registry. The tests therefore act on one registry and then build a fresh one over the same
 * file and store to see what was really kept. Servers are the fixture process, whose pid file
 * counts its starts, and a scripted HTTP responder.
 */
#include "mcp/registry.h"

#include <gtest/gtest.h>

#include "mcp_test_support.h"
#include "peers/mcp_service.h"
#include "workspace_test_support.h"

namespace quirel::mcp {
namespace {

using testing::fixture_server;
using testing::recorded_pids;
using testing::slurp;
using testing::TempDir;

class McpRegistryTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "quirel/mcp-servers.json"; }
  // Each call builds a new registry that reads the file again, as a new run of the app would.
  // Changes held only in the memory of an earlier one are not seen by it.
  McpRegistry registry() const { return McpRegistry(McpConfigFile(file(), testing::memory_secrets(store))); }
  std::vector<std::string> ids(const McpRegistry& held) const {
    std::vector<std::string> listed;
    for (const auto& status : held.statuses()) listed.push_back(status.id);
    return listed;
  }

  TempDir dir;
  // Shared by every registry of a test, so that values saved by one can be fetched by the next and
  // looked at directly.
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
};

// One bad entry empties the whole list, even when the others are fine: a missing name, an unknown
// transport or a key given twice. Keys other than id and name may be left out, and a null url is
// accepted.
TEST_F(McpRegistryTest, FileIsReadAllOrNothing) {
  struct Case {
    const char* contents;  // nullptr: no file
    size_t servers;
  };
  const Case cases[] = {
      {nullptr, 0},
      {"{}", 0},
      {"not json", 0},
      {R"([{"id":"a","name":"A"},{"id":"b"}])", 0},
      {R"([{"id":"a","name":"A"},{"id":"b","name":"B","transport":"sse"}])", 0},
      {R"([{"id":"a","name":"A","name":"again"}])", 0},
      {R"([{"id":"a","name":"A"},{"id":"b","name":"B","transport":"http","url":null}])", 2},
  };
  for (const auto& c : cases) {
    // Clears what the case before left behind; removing a file that does not exist is no error.
    std::filesystem::remove(file());
    if (c.contents) dir.write("quirel/mcp-servers.json", c.contents);
    EXPECT_EQ(registry().configs().size(), c.servers) << (c.contents ? c.contents : "(no file)");
    if (c.contents) {
      EXPECT_EQ(slurp(file()), c.contents) << "reading never rewrites the file";
    }
  }
}

TEST_F(McpRegistryTest, AnUnreadableFileIsKeptAsideBeforeASaveAndThePageIsTold) {
  const std::string damaged = R"([{"id":"a","name":"A"},{"id":"b"}])";
  dir.write("quirel/mcp-servers.json", damaged);
  // Reading alone leaves the file as it is and only notes the problem. The copy is made when a
  // save is about to replace the contents.
  auto held = registry();
  EXPECT_TRUE(held.configs().empty());
  ASSERT_TRUE(held.config_problem().has_value());
  EXPECT_NE(held.config_problem()->find("mcp-servers.json could not be read"), std::string::npos);
  McpServerConfig added;
  added.id = "c";
  added.name = "C";
  // Disabled, so adding it saves the file without trying to start a program.
  added.enabled = false;
  ASSERT_TRUE(held.add_server(added));
  auto copy = dir.path() / "quirel/mcp-servers.json.bak";
  EXPECT_EQ(slurp(copy), damaged);
  // The same problem text now also says where the copy is, so it has to be read again after the
  // save.
  EXPECT_NE(held.config_problem()->find("it was kept as " + copy.string()), std::string::npos) << *held.config_problem();
  // Only "c" is there: the readable entry "a" of the damaged file is not merged in, but survives
  // in the copy.
  EXPECT_EQ(registry().configs().size(), 1u);
  EXPECT_FALSE(registry().config_problem().has_value());
}

TEST_F(McpRegistryTest, SavesAllEightKeysAndAddMovesToTheEnd) {
  dir.write("quirel/mcp-servers.json", R"([{"id":"a","name":"A"},{"id":"b","name":"B","enabled":false}])");
  auto held = registry();
  McpServerConfig again;
  again.id = "a";
  again.name = "A again";
  again.enabled = false;
  // An id that exists already is replaced, not doubled, and its entry moves behind "b".
  ASSERT_TRUE(held.add_server(again));
  EXPECT_EQ(ids(held), (std::vector<std::string>{"b", "a"}));
  // Keys the file had left out are written with their defaults, so "b" gains command, args, env,
  // transport and url.
  EXPECT_EQ(slurp(file()), R"([
  {
    "id": "b",
    "name": "B",
    "command": "",
    "args": [],
    "env": {},
    "enabled": false,
    "transport": "stdio",
    "url": null
  },
  {
    "id": "a",
    "name": "A again",
    "command": "",
    "args": [],
    "env": {},
    "enabled": false,
    "transport": "stdio",
    "url": null
  }
])");
  EXPECT_FALSE(held.statuses()[1].connected) << "a disabled server is not connected when added";
}

TEST_F(McpRegistryTest, ConnectionErrorsAreKeptAndShownUntilARestartSucceeds) {
  auto held = registry();
  McpServerConfig missing;
  missing.id = "missing";
  missing.name = "Missing";
  missing.command = "quirel-no-such-program";
  auto added = held.add_server(missing);
  // The error is that of the connection attempt. The config is saved all the same, so a false
  // result here does not mean that nothing was added.
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Failed to spawn MCP server: No such file or directory (os error 2)");
  ASSERT_EQ(held.statuses().size(), 1u) << "kept although it failed";
  EXPECT_EQ(held.statuses()[0].error, added.error());
  EXPECT_EQ(registry().configs().size(), 1u);
  // Readable and writable by the owner alone (0600). The mask drops the other mode bits before
  // comparing.
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  EXPECT_EQ(held.restart_server("nobody").error(), "Server 'nobody' not found");
  auto disabled = fixture_server("later", {"steady"});
  disabled.enabled = false;
  ASSERT_TRUE(held.add_server(disabled));
  ASSERT_TRUE(held.restart_server("later")) << "a restart connects a disabled server too";
  // Row 1, as rows follow the order of adding and "missing" came first.
  auto row = held.statuses()[1];
  EXPECT_TRUE(row.connected);
  EXPECT_EQ(row.tool_count, 4u);
  EXPECT_FALSE(row.error);
  EXPECT_TRUE(row.last_seen && *row.last_seen > 0);
  // A server that never connected has a null last_seen, and its error stays although another
  // server has connected since.
  EXPECT_EQ(dump_compact(to_json(held.statuses()[0])),
            R"j({"id":"missing","name":"Missing","connected":false,"tool_count":0,"error":"Failed to spawn MCP server: No such file or directory (os error 2)","transport":"stdio","last_seen":null})j");
  held.disconnect_all();
}

TEST_F(McpRegistryTest, ToolCallsAreLoggedNewestHundredWithCutTexts) {
  auto held = registry();
  ASSERT_TRUE(held.add_server(fixture_server("f", {"steady"})));
  EXPECT_EQ(held.call_tool("nobody", "echo", Json::object()).error(), "Server 'nobody' not connected");
  // A call to a server that is not connected fails before it is logged. The counts below rely on
  // that.
  EXPECT_TRUE(held.tool_logs().empty());

  // {"message":" and 1986 ASCII bytes, then a three-byte character
  // straddling byte 2000 of the arguments.
  std::string message = std::string(1986, 'x') + "\xE6\x96\x87" + std::string(1000, 'y');
  ASSERT_TRUE(held.call_tool("f", "echo", Json{{"message", message}}));
  auto first = held.tool_logs().back();
  // The opening {"message":" is 12 bytes and the x's make 1998. The next character would fill
  // bytes 1999 to 2001, so the cut falls before it and no half character is logged.
  EXPECT_EQ(first.arguments.size(), 1998u);
  // "echo: " is 6 bytes, the x's 1986 and the character 3, which makes 1995. Five y's then fill
  // the limit exactly.
  EXPECT_EQ(first.result.size(), 2000u);
  EXPECT_FALSE(first.is_error);

  std::string long_error(5000, 'e');
  auto failed = held.call_tool("f", "fail", Json{{"message", long_error}});
  ASSERT_FALSE(failed);
  auto logged_error = held.tool_logs().back();
  EXPECT_TRUE(logged_error.is_error);
  EXPECT_EQ(logged_error.result, failed.error()) << "error texts are logged whole";
  EXPECT_GT(logged_error.result.size(), 5000u);

  auto flagged = held.call_tool("f", "no_such_tool", Json::object());
  // The call itself succeeds, since the server answered; only the log entry's is_error shows the
  // flag in the result.
  ASSERT_TRUE(flagged);
  EXPECT_TRUE(held.tool_logs().back().is_error);
  EXPECT_EQ(held.tool_logs().back().result, "no tool no_such_tool");

  // With the three calls logged above this makes 103 entries. The oldest three are dropped, which
  // leaves "echo: 0" at the front.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(held.call_tool("f", "echo", Json{{"message", std::to_string(i)}}));
  auto logs = held.tool_logs();
  ASSERT_EQ(logs.size(), 100u);
  EXPECT_EQ(logs.front().result, "echo: 0");
  EXPECT_EQ(logs.back().result, "echo: 99");
  std::vector<std::string> keys;
  auto newest = to_json(logs.back());
  for (const auto& [key, value] : newest.items()) keys.push_back(key);
  // The order is checked too: it is that of the fields as written, not alphabetical.
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "server_id", "tool_name", "arguments", "result", "duration_ms",
                                            "is_error"}));
  held.disconnect_all();
}

TEST_F(McpRegistryTest, EnvironmentValuesLiveInTheCredentialStore) {
  auto pids = dir.path() / "pids";
  // A value is filed under a fixed group, the server's id and the variable's name, so two servers
  // can use the same variable without sharing its value.
  const SecretKey pid_key{"mcp-env", "f", "FIXTURE_PID_FILE"};
  {
    auto held = registry();
    auto fixture = fixture_server("f", {"steady"}, pids);
    fixture.env["API_TOKEN"] = "tok-123";
    ASSERT_TRUE(held.add_server(fixture));
    held.disconnect_all();
  }
  auto saved = slurp(file());
  EXPECT_EQ(saved.find("tok-123"), std::string::npos);
  // The name stays in the file with an empty value, which tells a later run what to fetch from the
  // store.
  EXPECT_NE(saved.find(R"("API_TOKEN": "")"), std::string::npos);
  EXPECT_EQ(store->values().at(pid_key), pids.string());

  // A new run fetches the stored values for the child.
  {
    auto held = registry();
    ASSERT_TRUE(held.connect_server("f"));
    // One start from the block above and one from this connect. The child could write its pid only
    // because the path came back from the store, as the file no longer holds it.
    EXPECT_EQ(recorded_pids(pids).size(), 2u);
    // Editing the server without a variable forgets that one; removal the rest.
    auto edited = fixture_server("f", {"steady"}, pids);
    // Adding the changed config starts the server a third time, which the count of four further
    // down includes.
    ASSERT_TRUE(held.add_server(edited));
    EXPECT_EQ(store->values().count({"mcp-env", "f", "API_TOKEN"}), 0u);
    EXPECT_EQ(store->values().count(pid_key), 1u);
    held.remove_server("f");
    EXPECT_TRUE(store->values().empty());
  }

  // A file with a value in clear is still used, and the next save moves it.
  dir.write("quirel/mcp-servers.json",
            R"([{"id":"f","name":"F","command":"node","args":[")" + (testing::mcp_peers_dir() / "fixture-server.mjs").string() +
                R"(","steady"],"env":{"FIXTURE_PID_FILE":")" + pids.string() + R"("}}])");
  {
    auto held = registry();
    ASSERT_TRUE(held.connect_server("f"));
    // The starts so far: the first add, the connect of the new run, the edited add and this
    // connect.
    EXPECT_EQ(recorded_pids(pids).size(), 4u);
    // Connecting worked with the value from the file; it is the save that puts it in the store and
    // blanks it in the file.
    held.save_configs();
    EXPECT_EQ(slurp(file()).find(pids.string()), std::string::npos);
    EXPECT_EQ(store->values().at(pid_key), pids.string());
    held.disconnect_all();
  }

  // A store that has gone away gets the value once it is back; the file
  // never holds it.
  store->reachable = false;
  {
    auto held = registry();
    auto fixture = fixture_server("g", {"steady"});
    fixture.env["API_TOKEN"] = "tok-456";
    fixture.enabled = false;
    // The add succeeds without the store. The file has no trace of the value even now, though it
    // is stored nowhere yet.
    ASSERT_TRUE(held.add_server(fixture));
    EXPECT_EQ(slurp(file()).find("tok-456"), std::string::npos);
  }
  store->reachable = true;
  // The registry that added the server is gone by now, so the value waiting to be written is held
  // by the store object.
  store->retry_deferred();
  EXPECT_EQ(store->values().at({"mcp-env", "g", "API_TOKEN"}), "tok-456");
}

TEST_F(McpRegistryTest, HealthCheckReconnectsDeadStdioServersOnly) {
  auto pids = dir.path() / "pids";
  peers::HttpResponder web;
  // Replies for one handshake and no more; the server lists no tools.
  peers::script_handshake(web, Json{{"tools", Json::array()}});
  McpServerConfig http;
  http.id = "web";
  http.name = "Web";
  http.transport = McpTransportType::http;
  http.url = web.url();

  auto held = registry();
  ASSERT_TRUE(held.add_server(fixture_server("f", {"steady"}, pids)));
  ASSERT_TRUE(held.add_server(http));
  held.health_check();
  EXPECT_EQ(recorded_pids(pids).size(), 1u) << "a live server is left alone";

  ::kill(recorded_pids(pids)[0], SIGKILL);
  // The server's end reaches the registry when its launcher has gone too.
  ASSERT_TRUE(testing::eventually([&] {
    // Checked again on each try, because a check made too early still finds the server alive and
    // does nothing. It stops at the second pid, the sign of a new start.
    held.health_check();
    return recorded_pids(pids).size() == 2;
  })) << "the dead server is started again";
  EXPECT_TRUE(testing::process_gone(recorded_pids(pids)[0])) << "the dead child was reaped";
  auto rows = held.statuses();
  EXPECT_TRUE(rows[0].connected);
  EXPECT_TRUE(rows[1].connected) << "an HTTP server is never examined";
  // Just the three requests of the handshake: however many checks ran, none of them sent anything
  // to the web server.
  EXPECT_EQ(web.requests().size(), 3u);
  EXPECT_TRUE(held.call_tool("f", "echo", Json::object()));

  held.remove_server("f");
  EXPECT_TRUE(testing::process_gone(recorded_pids(pids)[1])) << "removal ends the process before it returns";
  EXPECT_EQ(ids(held), (std::vector<std::string>{"web"}));
  // An unknown id is ignored, and the file keeps its one remaining server, "web".
  held.remove_server("nobody");
  EXPECT_EQ(registry().configs().size(), 1u);
}

}  // namespace
}  // namespace quirel::mcp
