// The MCP client against real servers: the two servers from npm, the fixture
// server made with the protocol's SDK in its several behaviours, and an HTTP
// stand-in on 127.0.0.1.
#include "mcp/client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mcp_test_support.h"
#include "peers/chat_service.h"
#include "peers/mcp_service.h"
#include "workspace_test_support.h"

namespace quirel::mcp {
namespace {

using namespace std::chrono_literals;
using testing::fixture_server;
using testing::recorded_pids;
using testing::TempDir;

// Connects, or records the error and returns null. ASSERT macros need a function returning void,
// so this one can't stop the test itself: each caller must assert the pointer before using it.
std::unique_ptr<McpClient> connected(const McpServerConfig& config, McpLimits limits = {}) {
  auto client = McpClient::connect(config, limits);
  EXPECT_TRUE(client) << client.error();
  return client ? std::move(client).value() : nullptr;
}

// Looks in the tool list the client holds after connecting; no request is made here.
bool lists(const McpClient& client, std::string_view name) {
  return std::any_of(client.tools().begin(), client.tools().end(), [&](const auto& tool) { return tool.name == name; });
}

TEST(McpClientRealServers, EverythingConnectsThroughItsNotificationAndEchoes) {
  // It announces a changed tool list before it answers tools/list.
  auto client = connected(testing::everything_server("everything"));
  ASSERT_TRUE(client);
  EXPECT_TRUE(lists(*client, "echo"));
  auto echoed = client->call_tool("echo", Json{{"message", "hi"}});
  ASSERT_TRUE(echoed) << echoed.error();
  EXPECT_EQ(echoed->joined_text(), "Echo: hi");
  client->disconnect();
}

TEST(McpClientRealServers, FilesystemReadsAFileOfItsFolderAndRefusesOthers) {
  TempDir root;
  root.write("notes.md", "# Notes\nline two\n");
  auto client = connected(testing::filesystem_server("fs", root.path()));
  ASSERT_TRUE(client);
  EXPECT_TRUE(lists(*client, "read_text_file"));
  auto read = client->call_tool("read_text_file", Json{{"path", root / "notes.md"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->joined_text(), "# Notes\nline two\n");
  EXPECT_FALSE(read->flagged_error());
  auto outside = client->call_tool("read_text_file", Json{{"path", "/etc/hostname"}});
  // The refusal is an answer, not a failed call: call_tool succeeds and the result carries the
  // server's error flag. Only looking at whether the call succeeded would miss it.
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_TRUE(outside->flagged_error());
  client->disconnect();
}

TEST(McpClientFixture, AnswersTheServersOwnRequestWithMethodNotFound) {
  auto client = connected(fixture_server("f", {"steady"}));
  ASSERT_TRUE(client);
  // During this call the server sends a request of its own. The client has to answer it with
  // -32601 and go on waiting for its own reply; the fixture puts the code it received into that
  // reply's text, which is how the test sees it.
  auto pinged = client->call_tool("ping_first", Json::object());
  ASSERT_TRUE(pinged) << pinged.error();
  EXPECT_EQ(pinged->joined_text(), "ping refused -32601");
  client->disconnect();
}

TEST(McpClientFixture, SlowAnswerTimesOutAndIsDiscardedAtTheNextCall) {
  TempDir dir;
  auto pids = dir.path() / "pids";
  // A short call limit keeps the test quick, while the server's start and
  // greeting keep theirs; the failure reads as the real one. The late answer
  // comes only with the next call, which must not take it.
  auto client = connected(fixture_server("slow", {"slow"}, pids), McpLimits{.reply = 1s});
  ASSERT_TRUE(client);
  auto late = client->call_tool("wait", Json::object());
  ASSERT_FALSE(late);
  // The text names 30 seconds whatever the limit; here the wait was one second.
  EXPECT_EQ(late.error(), "MCP request timed out (30s)");
  // A timeout leaves the process running and the connection open, so an unread answer may still
  // arrive on it.
  EXPECT_TRUE(client->is_alive());
  auto echoed = client->call_tool("echo", Json{{"message", "after"}});
  ASSERT_TRUE(echoed) << echoed.error();
  // Had the client taken the next line it read as its reply, this would be the answer to "wait".
  EXPECT_EQ(echoed->joined_text(), "echo: after");
  EXPECT_EQ(recorded_pids(pids).size(), 1u) << "a slow server is never restarted";
  client->disconnect();
}

// The pid file gains an entry at each start of the fixture, so its size counts the starts: one
// after connecting, two after the kill, and still two after a further call.
TEST(McpClientFixture, KilledServerIsStartedAgainOnceAndTheCallRepeated) {
  TempDir dir;
  auto pids = dir.path() / "pids";
  auto client = connected(fixture_server("k", {"steady"}, pids));
  ASSERT_TRUE(client);
  ASSERT_EQ(recorded_pids(pids).size(), 1u);
  ::kill(recorded_pids(pids)[0], SIGKILL);
  // The signal takes effect a moment later. Calling before the client sees the end could test a
  // failure in the middle of a call instead of the restart.
  ASSERT_TRUE(testing::eventually([&] { return !client->is_alive(); }));
  auto echoed = client->call_tool("echo", Json{{"message", "again"}});
  ASSERT_TRUE(echoed) << echoed.error();
  EXPECT_EQ(echoed->joined_text(), "echo: again");
  EXPECT_EQ(recorded_pids(pids).size(), 2u);
  // This call finds a live server, so the count of starts below must stay at two.
  EXPECT_TRUE(client->call_tool("echo", Json::object()));
  EXPECT_EQ(recorded_pids(pids).size(), 2u);
  client->disconnect();
}

// The stray line is read in place of the first reply, so "echo: a" is still to come when the
// second call begins. That call must pass over it and return "echo: b".
TEST(McpClientFixture, GarbageLineFailsOneCallAndTheNextCallReadsItsOwnReply) {
  auto client = connected(fixture_server("noisy", {"noisy"}));
  ASSERT_TRUE(client);
  auto first = client->call_tool("echo", Json{{"message", "a"}});
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().starts_with("Parse response error: ")) << first.error();
  // The error quotes the offending line, so that a server printing plain text to its output can be
  // recognised.
  EXPECT_TRUE(first.error().ends_with(" (raw: fixture says hello)")) << first.error();
  auto second = client->call_tool("echo", Json{{"message", "b"}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->joined_text(), "echo: b");
  client->disconnect();
}

TEST(McpClientFixture, StartFailuresAreReported) {
  auto exits = McpClient::connect(fixture_server("gone", {"exit"}));
  ASSERT_FALSE(exits);
  // Which text appears depends on timing: the child may be gone before the first request is
  // written, or take it and exit without a reply.
  EXPECT_TRUE(exits.error() == "MCP server closed connection" || exits.error().starts_with("Write error: "))
      << exits.error();

  McpServerConfig missing;
  missing.id = "missing";
  missing.command = "quirel-no-such-program";
  auto spawned = McpClient::connect(missing);
  ASSERT_FALSE(spawned);
  // A program that can't be found fails at the spawn itself, before any message is exchanged; 2 is
  // ENOENT.
  EXPECT_EQ(spawned.error(), "Failed to spawn MCP server: No such file or directory (os error 2)");
}

// The address is optional so that a config without one can be built too.
McpServerConfig http_server(std::optional<std::string> url) {
  McpServerConfig config;
  config.id = "web";
  config.transport = McpTransportType::http;
  config.url = std::move(url);
  return config;
}

TEST(McpClientHttp, HandshakeAndCallPostToTheMessageAddress) {
  peers::HttpResponder server;
  // Scripts the replies of the whole handshake: initialize, the initialized notification and
  // tools/list. Replies are queued before connecting, because connect runs all three steps before
  // it returns. The "nextCursor" offers a further page.
  peers::script_handshake(server, Json::parse(R"({"tools":[{"name":"look","inputSchema":{}}],"nextCursor":"2"})"));
  // The id must match the client's count: initialize is 1, the notification has none, tools/list
  // is 2, so the first call is 3.
  server.script(peers::jsonrpc_result(3, Json{{"content", "hello"}}));
  // The slashes at the end are dropped before "/message" is added, giving "/mcp/message" and not
  // "/mcp///message".
  auto client = connected(http_server(server.url("/mcp//")));
  ASSERT_TRUE(client);
  ASSERT_EQ(client->tools().size(), 1u);
  auto called = client->call_tool("look", Json{{"q", 1}});
  ASSERT_TRUE(called) << called.error();
  // "content" is a string here and not a list of parts, so the text is the whole result as compact
  // JSON.
  EXPECT_EQ(called->joined_text(), R"({"content":"hello"})");

  auto requests = server.requests();
  // Three requests of the handshake and one call: the cursor was not followed, or there would be a
  // fifth.
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/mcp/message");
    EXPECT_EQ(request.header("content-type"), "application/json");
  }
  EXPECT_EQ(requests[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(requests[3].body,
            R"({"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"q":1},"name":"look"},"id":3})");
}

TEST(McpClientHttp, FailuresKeepTheirTexts) {
  EXPECT_EQ(McpClient::connect(http_server(std::nullopt)).error(), "HTTP transport requires a URL");

  auto refused = McpClient::connect(http_server("http://127.0.0.1:" + std::to_string(peers::refused_port())));
  ASSERT_FALSE(refused);
  // Only the start is compared, since the rest describes the network failure in the words of a
  // lower layer.
  EXPECT_TRUE(refused.error().starts_with("HTTP request failed: ")) << refused.error();

  peers::HttpResponder failing;
  failing.script(peers::body_reply(500, "boom"));
  // The message is made from the status; the body "boom" does not appear in it.
  EXPECT_EQ(McpClient::connect(http_server(failing.url())).error(), "HTTP error: 500 Internal Server Error");

  peers::HttpResponder refusing;
  // Id 1 is the first request, so the handshake ends here and connect fails with the server's own
  // code and message.
  refusing.script(peers::jsonrpc_error(1, -32601, "Method not found"));
  EXPECT_EQ(McpClient::connect(http_server(refusing.url())).error(), "JSON-RPC error -32601: Method not found");

  peers::HttpResponder garbled;
  garbled.script(peers::body_reply(200, "<html>"));
  EXPECT_TRUE(McpClient::connect(http_server(garbled.url())).error().starts_with("Parse response error: "));
}

TEST(McpClientHttp, UnreadableToolListIsEmptyAndResultWithErrorGivesTheError) {
  peers::HttpResponder server;
  // The second tool lacks "inputSchema". That one entry empties the whole list, yet connecting
  // succeeds.
  peers::script_handshake(server, Json::parse(R"({"tools":[{"name":"a","inputSchema":{}},{"name":"b"}]})"));
  server.script(
      peers::body_reply(200, R"({"jsonrpc":"2.0","id":3,"result":{"content":[]},"error":{"code":5,"message":"no"}})"));
  auto client = connected(http_server(server.url()));
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->tools().empty());
  // The call goes out although the list is empty: call_tool does not require the name to be
  // listed. The reply holds both a result and an error, and the error wins.
  auto called = client->call_tool("a", Json::object());
  ASSERT_FALSE(called);
  EXPECT_EQ(called.error(), "JSON-RPC error 5: no");
}

}  // namespace
}  // namespace quirel::mcp
