/*
 * Checks how wire_answer splits a command's result into a JSON envelope and an optional text
 * beside it. Each case states whether the text travels beside the envelope and what the page must
 * end up with, and rebuilt() joins the two parts again for that comparison.
 */
#include "framework/ipc_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace quirel {
namespace {

// What the page rebuilds from the wire: the envelope's JSON, the text joined as its value.
Json rebuilt(const WireAnswer& wire) {
  auto envelope = parse_json(wire.envelope);
  EXPECT_TRUE(envelope.ok()) << wire.envelope;
  Json result = envelope.ok() ? envelope.value() : Json();
  // Sets "value" from the text beside the envelope, so an empty text still gives an empty string
  // and not a missing value.
  if (wire.text) result["value"] = *wire.text;
  return result;
}

TEST(WireAnswer, PlainTextGoesBesideTheEnvelopeAndEverythingElseInsideIt) {
  // Long, and full of characters that JSON escapes or that take two to four bytes in UTF-8, so any
  // escaping or cutting on the way shows up.
  const std::string text = std::string(100000, 'a') + "\"\\\n\u2028\u00e9\u4e2d\U0001F600";
  struct Case {
    const char* what;
    Result<OrderedJson> answer;
    bool beside;
    Json page;
  };
  Case cases[] = {
      {"document text", OrderedJson(text), true, Json{{"ok", true}, {"value", text}}},
      {"empty text", OrderedJson(""), true, Json{{"ok", true}, {"value", ""}}},
      {"text with a NUL", OrderedJson(std::string("a\0b", 3)), false,
       Json{{"ok", true}, {"value", std::string("a\0b", 3)}}},
      {"invalid UTF-8, mended", OrderedJson(std::string("a\xff" "b")), false,
       Json{{"ok", true}, {"value", "a\xEF\xBF\xBD" "b"}}},
      {"a record", OrderedJson{{"name", text}, {"size", 3}}, false,
       Json{{"ok", true}, {"value", {{"name", text}, {"size", 3}}}}},
      {"null", OrderedJson(nullptr), false, Json{{"ok", true}, {"value", nullptr}}},
      {"a failure", fail("Not a valid file"), false, Json{{"ok", false}, {"error", "Not a valid file"}}},
  };
  for (auto& c : cases) {
    WireAnswer wire = wire_answer(std::move(c.answer));
    EXPECT_EQ(wire.text.has_value(), c.beside) << c.what;
    EXPECT_EQ(rebuilt(wire), c.page) << c.what;
  }
}

}  // namespace
}  // namespace quirel
