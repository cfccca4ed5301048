/*
 * Evaluates JavaScript in a JavaScriptCore context and checks that message_json reads the value as
 * a trip through JSON text would, and refuses one nested too deep. The fixture makes a new context
 * for each test; a value from evaluate belongs to the test, which unrefs it.
 */
#include "framework/gtk/script_values.h"

#include <gtest/gtest.h>

#include <string>

namespace quirel {
namespace {

class ScriptValues : public ::testing::Test {
 protected:
  void SetUp() override { context_ = jsc_context_new(); }
  void TearDown() override { g_object_unref(context_); }

  // What the page gets by parsing the JSON text, the road every value took before.
  Json through_json_text(JSCValue* value) {
    char* text = jsc_value_to_json(value, 0);
    auto parsed = parse_json(text ? text : "null");
    g_free(text);
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? parsed.value() : Json();
  }

  JSCValue* evaluate(const std::string& code) { return jsc_context_evaluate(context_, code.c_str(), -1); }

  JSCContext* context_ = nullptr;
};

TEST_F(ScriptValues, MessagesReadAsTheirJsonTextWould) {
  // Holds what JSON text drops or rewrites: the undefined member and the function vanish, and the
  // Date becomes a string.
  JSCValue* message = evaluate(
      "({cmd: 'write_file', args: {path: '/tmp/a.txt', content: 'x'.repeat(100000) + '\\u00e9\\u4e2d\\ud83d\\ude00\\u0000!',"
      " n: 3, list: [1, [2]], nested: {a: 'b', deeper: {c: 1}}, gone: undefined, f() {}, when: new Date(0), none: null}})");
  auto read = message_json(message);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), through_json_text(message));
  // The UTF-8 sizes after the 100000 letters: é takes 2 bytes, 中 3, the surrogate pair joined into
  // one character 4, the NUL 1 and the exclamation mark 1. A reader that stopped at the NUL would
  // fall short.
  EXPECT_EQ(read.value()["args"]["content"].get<std::string>().size(), 100000u + 2 + 3 + 4 + 1 + 1);
  g_object_unref(message);

  JSCValue* bytes = evaluate("({cmd: 'write_file_binary', bytes: [1, 2, 255]})");
  auto read_bytes = message_json(bytes);
  ASSERT_TRUE(read_bytes.ok());
  EXPECT_EQ(read_bytes.value(), through_json_text(bytes));
  g_object_unref(bytes);
}

TEST_F(ScriptValues, MessagesNestedTooDeepAreRefused) {
  JSCValue* message = evaluate("({cmd: 'x', args: {deep: JSON.parse('['.repeat(600) + ']'.repeat(600))}})");
  auto read = message_json(message);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().find("nesting deeper than 512 levels"), std::string::npos);
  g_object_unref(message);
}

}  // namespace
}  // namespace quirel
