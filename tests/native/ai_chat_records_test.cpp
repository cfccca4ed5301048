/*
 * Checks the way of one chat message from JSON into its record and back. Reading fails with the
 * innermost field or type that did not fit; writing leaves out absent fields and keeps a fixed
 * order. Both tests feed a table of JSON texts through read_json_as, and the second passes the
 * record on to to_json.
 */
#include "ai/chat_records.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

TEST(ChatRecords, ReadingNamesTheRecordThatFailed) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"content": "hi"})", "missing field `role`"},
      {R"({"role": "user", "content": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"role": "assistant", "tool_calls": [{"type": "function", "function": {"name": "a", "arguments": "{}"}}]})",
       "missing field `id`"},
      {R"({"role": "assistant", "tool_calls": [{"id": "1", "type": "function", "function": {"name": "a"}}]})",
       "missing field `arguments`"},
      {R"("hi")", "invalid type: string \"hi\", expected struct ChatMessage"},
      {R"({"role": "assistant", "tool_calls": [7]})", "invalid type: integer `7`, expected struct ToolCall"},
      {R"({"role": "assistant", "tool_calls": [{"id": "1", "type": "function", "function": []}]})",
       "invalid type: sequence, expected struct FunctionCall"},
  };
  // The texts are all well-formed JSON, so a failure comes from the conversion to the record and
  // not from the parser.
  for (const auto& c : cases) {
    auto message = read_json_as<ChatMessage>(Json::parse(c.json));
    ASSERT_FALSE(message.ok()) << c.json;
    EXPECT_EQ(message.error(), c.error) << c.json;
  }
}

TEST(ChatRecords, WritesOnlyThePresentFieldsInOrder) {
  struct Case {
    const char* read;
    const char* written;
  };
  // A null content is dropped, an empty one is kept. The third row gives its keys in reverse at
  // each level, so the written order cannot come from the input; arguments stays an escaped
  // string.
  const Case cases[] = {
      {R"({"role": "user", "content": null, "extra": 1})", R"({"role":"user"})"},
      {R"({"role": "user", "content": ""})", R"({"role":"user","content":""})"},
      {R"({"tool_calls": [{"function": {"arguments": "{\"p\":1}", "name": "read_file"}, "type": "function", "id": "c1"}], "role": "assistant"})",
       R"({"role":"assistant","tool_calls":[{"id":"c1","type":"function","function":{"name":"read_file","arguments":"{\"p\":1}"}}]})"},
      {R"({"tool_call_id": "c1", "content": "done", "role": "tool"})",
       R"({"role":"tool","content":"done","tool_call_id":"c1"})"},
  };
  for (const auto& c : cases) {
    auto message = read_json_as<ChatMessage>(Json::parse(c.read));
    ASSERT_TRUE(message.ok()) << c.read << ": " << message.error();
    EXPECT_EQ(dump_compact(to_json(*message)), c.written);
  }
}

}  // namespace
}  // namespace quirel
