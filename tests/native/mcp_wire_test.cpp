/*
 * Pins the JSON exchanged with an MCP server to exact strings: which responses are accepted, the
 * wording of each refusal, the text of outgoing messages, and how tool definitions, tool results
 * and server configurations are read. The readers return either a value or an error text, so a
 * table row pairs its input with nullptr for acceptance or with the complete expected message. No
 * server is started, since the input is given as literals. read_response takes the raw text of a
 * message, while read_json_as works on a value that has already been parsed.
 */
#include "mcp/wire.h"

#include <gtest/gtest.h>

#include "mcp/config.h"

namespace quirel::mcp {
namespace {

struct ResponseCase {
  const char* text;
  const char* error;  // nullptr: accepted
};

TEST(McpWire, ReadsResponsesStrictly) {
  // The accepted rows show how far the strictness goes: the version string is not compared with
  // 2.0, id 0 is valid, and an unknown key is ignored. The id is checked closely because it must
  // be an unsigned integer, so -1, "3", null and 1.5 each fail with their own message. A
  // notification has no id and is therefore refused as a response.
  const ResponseCase cases[] = {
      {R"({"jsonrpc":"2.0","id":3,"result":null})", nullptr},
      {R"({"jsonrpc":"1.0","id":3,"result":{}})", nullptr},
      {R"({"jsonrpc":"2.0","id":0,"result":{},"extra":1})", nullptr},
      {R"({"id":3,"result":{}})", "missing field `jsonrpc`"},
      {R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})", "missing field `id`"},
      {R"({"jsonrpc":"2.0","id":-1,"result":{}})", "invalid value: integer `-1`, expected u64"},
      {R"({"jsonrpc":"2.0","id":"3","result":{}})", "invalid type: string \"3\", expected u64"},
      {R"({"jsonrpc":"2.0","id":null})", "invalid type: null, expected u64"},
      {R"({"jsonrpc":"2.0","id":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"jsonrpc":"2.0","id":1,"id":2})", "duplicate field `id`"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})", "missing field `message`"},
  };
  for (const auto& c : cases) {
    auto read = read_response(c.text);
    if (c.error) {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
    }
  }
  // A null result and a null error both read as absent, so a successful response with a null
  // result looks the same as one that has neither key.
  auto null_result = read_response(R"({"jsonrpc":"2.0","id":3,"result":null,"error":null})");
  ASSERT_TRUE(null_result);
  EXPECT_FALSE(null_result->result);
  EXPECT_FALSE(null_result->error);
  // text() is built from the code and the message only; the data array [1] is accepted but does
  // not appear in it.
  auto error = read_response(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params","data":[1]}})");
  ASSERT_TRUE(error && error->error);
  EXPECT_EQ(error->error->text(), "JSON-RPC error -32602: Invalid params");
}

TEST(McpWire, WritesRequestsNotificationsAndRefusals) {
  // Whole strings are compared, so key order counts. An empty object is written as "params":{},
  // whereas std::nullopt in the next call leaves the key out.
  EXPECT_EQ(write_request("tools/list", Json::object(), 2), R"({"jsonrpc":"2.0","method":"tools/list","params":{},"id":2})");
  EXPECT_EQ(write_request("initialize", std::nullopt, 7), R"({"jsonrpc":"2.0","method":"initialize","id":7})");
  // Inside params the keys come out sorted: "a" precedes "b" although "b" was given first, and
  // "arguments" precedes "name". The line feed in the value is written as the two characters \n,
  // which keeps the message on one line, as line-delimited stdio needs.
  EXPECT_EQ(write_request("tools/call", tool_call_params("read", Json{{"b", "x\ny"}, {"a", 1}}), 3),
            R"({"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"a":1,"b":"x\ny"},"name":"read"},"id":3})");
  EXPECT_EQ(dump_compact(initialize_params()),
            R"({"capabilities":{},"clientInfo":{"name":"Quirel","version":"1.0.0"},"protocolVersion":"2024-11-05"})");
  EXPECT_EQ(write_notification("notifications/initialized"),
            R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // The id is sent back as it was received, here a string, although ids in responses that are read
  // must be unsigned integers.
  EXPECT_EQ(write_method_not_found(Json("r-1")),
            R"({"jsonrpc":"2.0","id":"r-1","error":{"code":-32601,"message":"Method not found"}})");
  // The method key decides, not the id: both messages carry id 0, and only the one with a method
  // counts.
  EXPECT_TRUE(names_method(Json::parse(R"({"jsonrpc":"2.0","method":"ping","id":0})")));
  EXPECT_FALSE(names_method(Json::parse(R"({"jsonrpc":"2.0","result":{},"id":0})")));
}

TEST(McpWire, ReadsToolDefinitions) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Present and null are different things here. inputSchema must be present but may be null, while
  // description may be left out but may not be null.
  const Case cases[] = {
      {R"({"name":"read","inputSchema":{"type":"object"},"title":"Read","annotations":{}})", nullptr},
      {R"({"name":"read","inputSchema":null})", nullptr},
      {R"({"name":"read","description":null,"inputSchema":{}})", "invalid type: null, expected a string"},
      {R"({"name":"read","description":"d"})", "missing field `inputSchema`"},
      {R"({"description":"d","inputSchema":{}})", "missing field `name`"},
  };
  for (const auto& c : cases) {
    auto read = read_json_as<McpToolDef>(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    } else {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      // Holds for each accepted row because none of them has a description; a new accepted row
      // with one would need its own expected value.
      EXPECT_EQ(read->description, "");
    }
  }
}

TEST(McpWire, ReadsToolResultsAndJoinsTheirTexts) {
  auto image = read_json_as<McpToolResult>(Json::parse(R"({"content":[{"type":"image","data":"AA==","mimeType":"image/png"}]})"));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->content.size(), 1u);
  EXPECT_EQ(image->content[0].type, "image");
  EXPECT_FALSE(image->content[0].text);
  EXPECT_FALSE(image->is_error);
  EXPECT_EQ(image->joined_text(), "");

  // Only the text items are joined, with one line feed between them, so the image in the middle
  // leaves no blank line. A null isError counts as not flagged.
  auto mixed = read_json_as<McpToolResult>(Json::parse(
      R"({"content":[{"type":"text","text":"one"},{"type":"image","data":"AA=="},{"type":"text","text":"two"}],"isError":null})"));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->joined_text(), "one\ntwo");
  EXPECT_FALSE(mixed->flagged_error());

  // content is required even when the result reports an error.
  auto missing = read_json_as<McpToolResult>(Json::parse(R"({"isError":true})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `content`");
}

TEST(McpServerConfigRecord, ReadsDefaultsAndRefusesMistypedKeys) {
  auto minimal = read_json_as<McpServerConfig>(Json::parse(R"({"id":"fs","name":"Files"})"));
  ASSERT_TRUE(minimal) << minimal.error();
  // Only id and name are required. The output shows every default and keeps a fixed key order that
  // is not alphabetical, with the absent url written as null.
  EXPECT_EQ(dump_compact(to_json(*minimal)),
            R"({"id":"fs","name":"Files","command":"","args":[],"env":{},"enabled":true,"transport":"stdio","url":null})");

  struct Case {
    const char* json;
    const char* error;
  };
  // command and enabled have defaults when left out, yet an explicit null is refused. The values
  // inside env are checked as well, so the number 1 is not turned into a string.
  const Case refused[] = {
      {R"({"name":"Files"})", "missing field `id`"},
      {R"({"id":"fs"})", "missing field `name`"},
      {R"({"id":"fs","name":"F","command":null})", "invalid type: null, expected a string"},
      {R"({"id":"fs","name":"F","enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"fs","name":"F","env":{"A":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"fs","name":"F","transport":"sse"})", "unknown variant `sse`, expected `stdio` or `http`"},
  };
  for (const auto& c : refused) {
    auto read = read_json_as<McpServerConfig>(Json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
  auto http = read_json_as<McpServerConfig>(
      Json::parse(R"({"id":"h","name":"H","transport":"http","url":"http://127.0.0.1:1/","enabled":false,"extra":[]})"));
  ASSERT_TRUE(http);
  EXPECT_EQ(http->transport, McpTransportType::http);
  EXPECT_EQ(http->url, "http://127.0.0.1:1/");
  EXPECT_FALSE(http->enabled);
}

}  // namespace
}  // namespace quirel::mcp
