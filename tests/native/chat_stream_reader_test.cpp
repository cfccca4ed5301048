/*
 * Feeds blocks of a server-sent event stream to StreamReader and checks both of its outputs: the
 * events it sends while reading, and the answer that finish() returns with text, finish reason and
 * tool calls. Blocks need not line up with lines; an unfinished line is kept until a later block
 * ends it. Many tests go through read_blocks, which expects block() to accept each block. The
 * tests for the answer limit, cancelling and read errors hold the reader themselves, because they
 * look at refusals and at its state in between.
 */
#include "ai/chat/stream_reader.h"

#include <gtest/gtest.h>

#include "chat_test_support.h"
#include "peers/chat_service.h"

namespace quirel {
namespace {

using testing::RecordingEvents;
using Stream = std::vector<std::pair<std::string, std::string>>;

// The line feed is what makes the reader take up the line; the blank line that usually separates
// events is not needed.
std::string data(const Json& chunk) { return "data: " + dump_compact(chunk) + "\n"; }

Json content_chunk(std::string_view text) { return peers::delta_chunk(text); }

// A value that is not given leaves its key out instead of setting null, so a case can tell a
// missing index from index 0. The function object is always there, even if empty, which is why the
// case without one is parsed from raw JSON.
Json tool_piece(std::optional<uint32_t> index, std::optional<std::string> id, std::optional<std::string> name,
                std::optional<std::string> arguments, std::optional<std::string> finish = std::nullopt) {
  Json piece = Json::object();
  if (index) piece["index"] = *index;
  if (id) piece["id"] = *id;
  Json function = Json::object();
  if (name) function["name"] = *name;
  if (arguments) function["arguments"] = *arguments;
  piece["function"] = function;
  Json choice{{"delta", Json{{"tool_calls", Json::array({piece})}}}};
  if (finish) choice["finish_reason"] = *finish;
  return Json{{"choices", Json::array({choice})}};
}

struct Read {
  Stream events;
  RoundAnswer answer;
};

// The reader needs nothing of the application but its events.
struct EventsOnly {
  EventsOnly() : recorded(std::make_shared<RecordingEvents>()), services(std::make_shared<AppServices>()) {
    // The test and the services share one recorder, so the test can read what the reader sent
    // through the AppHandle.
    services->events = recorded;
  }
  AppHandle app() const { return AppHandle(services); }

  std::shared_ptr<RecordingEvents> recorded;
  std::shared_ptr<AppServices> services;
};

// Runs a fresh reader, with a cancel flag that stays false, over the blocks in order.
Read read_blocks(const std::vector<std::string>& blocks) {
  EventsOnly app;
  TurnEvents events(app.app(), "s1");
  StreamReader reader(events, std::make_shared<std::atomic<bool>>(false));
  // EXPECT and not ASSERT, since the fatal form can only be used in functions that return void.
  for (const auto& block : blocks) EXPECT_TRUE(reader.block(block));
  // Braces evaluate from left to right, so the events are copied before finish() consumes the
  // reader.
  return Read{app.recorded->stream(), std::move(reader).finish()};
}

Stream deltas(std::vector<std::string> pieces) {
  Stream stream;
  for (auto& piece : pieces) stream.emplace_back("delta", std::move(piece));
  return stream;
}

TEST(ChatStreamReader, Lines) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    Stream events;
    std::optional<std::string> finish_reason;
  };
  // Deltas follow blocks, not lines: "Hel" and "lo" in one block give one delta "Hello", in two
  // blocks two. A line that cannot be read costs only itself, as the text after it still arrives.
  // A finish reason stays until another one replaces it, so "stop" survives a later null. The line
  // feeds stand outside the raw strings because escapes have no effect inside them.
  const Case cases[] = {
      {"the pieces of one block go as one delta", {peers::sse_answer({"Hel", "lo"})}, deltas({"Hello"}), std::nullopt},
      {"those of two blocks as two", {peers::sse_answer({"Hel"}), peers::sse_answer({"lo"})}, deltas({"Hel", "lo"}),
       std::nullopt},
      {"CRLF line ends", {"data: " + dump_compact(content_chunk("a")) + "\r\n\r\n"}, deltas({"a"}), std::nullopt},
      {"blank, comment, event and id lines are skipped",
       {"\n\n: keep-alive\nevent: message\nid: 7\nretry: 10\n" + data(content_chunk("x"))}, deltas({"x"}),
       std::nullopt},
      {"the end marker, also after blanks and without the blank",
       {"data: [DONE]\n   data: [DONE]\ndata:[DONE]\n" + data(content_chunk("y"))}, deltas({"y"}), std::nullopt},
      {"data: without the blank", {"data:" + dump_compact(content_chunk("z")) + "\n"}, deltas({"z"}), std::nullopt},
      {"malformed JSON is dropped, the next line read",
       {"data: {\"choices\": [\n" + data(content_chunk("after"))}, deltas({"after"}), std::nullopt},
      {"a repeated key drops the line",
       {R"(data: {"choices":[{"delta":{"content":"a","content":"b"}}]})" "\n" + data(content_chunk("c"))},
       deltas({"c"}), std::nullopt},
      {"a value of the wrong type drops the line",
       {R"(data: {"choices":[{"delta":{"content":5}}]})" "\n" R"(data: {"choices":[{"delta":{"tool_calls":[{"index":-1}]}}]})" "\n"},
       {}, std::nullopt},
      {"unknown keys are ignored, nulls are none",
       {R"(data: {"id":"x","choices":[{"index":0,"delta":{"role":"assistant","content":null},"finish_reason":null,"logprobs":null}]})" "\n"},
       {}, std::nullopt},
      {"an empty piece is still sent", {data(content_chunk(""))}, deltas({""}), std::nullopt},
      {"two choices append in order", {R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})" "\n"},
       deltas({"ab"}), std::nullopt},
      {"delta null or missing gives only the finish reason",
       {R"(data: {"choices":[{"delta":null,"finish_reason":"length"}]})" "\n"}, {}, "length"},
      {"only present finish reasons replace",
       {R"(data: {"choices":[{"finish_reason":"stop"}]})" "\n" R"(data: {"choices":[{"delta":{"content":"k"},"finish_reason":null}]})" "\n"},
       deltas({"k"}), "stop"},
      {"a last line without a line feed is lost", {data(content_chunk("kept")) + "data: " + dump_compact(content_chunk("lost"))},
       deltas({"kept"}), std::nullopt},
      {"no choices", {"data: {}\n" R"(data: {"choices":null})" "\n"}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    Read read = read_blocks(c.blocks);
    EXPECT_EQ(read.events, c.events) << c.name;
    EXPECT_EQ(read.answer.finish_reason, c.finish_reason) << c.name;
    std::string joined;
    for (const auto& [type, content] : c.events) joined += content;
    // The returned text has to equal the deltas joined together, so what was shown during the
    // stream and what is kept cannot differ.
    EXPECT_EQ(read.answer.text, joined) << c.name;
  }
}

// One bad part makes the whole line unreadable, also in parts the reader
// otherwise ignores; the text piece of the same line is then never sent.
TEST(ChatStreamReader, AnUnreadablePartDropsTheWholeLine) {
  struct Case {
    const char* line;
    bool read;
  };
  // Every line holds the readable text "a", so a missing delta means that the whole line was
  // dropped. The index must be an integer of 32 bits without sign: 4294967295 is the largest and
  // passes, 4294967296 and 1.0 do not. A repeated key counts even inside logprobs, which the
  // reader otherwise ignores, and so does half of a surrogate pair.
  const Case cases[] = {
      {R"({"choices":[{"delta":{"content":"a"}}],"usage":{"tokens":[1,-2,2.5,true,{"k":null}]}})", true},
      {R"({"choices":[{"delta":{"content":"a","tool_calls":null,"function":7}}]})", true},
      {R"({"choices":[{"delta":{"content":"a","tool_calls":[{"index":4294967295,"function":null}]}}]})", true},
      {R"({"choices":[{"delta":{"content":"a"}},null]})", false},
      {R"({"choices":[{"delta":{"content":"a"},"logprobs":{"x":1,"x":2}}]})", false},
      {R"({"choices":[{"delta":{"content":"a","tool_calls":[{"index":1.0}]}}]})", false},
      {R"({"choices":[{"delta":{"content":"a","tool_calls":[{"index":4294967296}]}}]})", false},
      {R"({"choices":[{"delta":{"content":"a","tool_calls":[{"function":{"name":["x"]}}]}}]})", false},
      {R"({"choices":[{"delta":{"content":"a","tool_calls":{}}}]})", false},
      {R"({"choices":{"delta":{"content":"a"}}})", false},
      {R"({"choices":[{"delta":{"content":"a"}}]} {})", false},
      {R"({"choices":[{"delta":{"content":"a"}}],"choices":[]})", false},
      {R"({"choices":[{"delta":{"content":"a"}}])", false},
      {R"({"choices":[{"delta":{"content":"a\ud83d"}}]})", false},
  };
  for (const auto& c : cases) {
    Read read = read_blocks({"data: " + std::string(c.line) + "\n"});
    EXPECT_EQ(read.events, c.read ? deltas({"a"}) : Stream{}) << c.line;
  }
  // The counterpart to the lone half above: a complete surrogate pair is joined into one
  // character, and the escaped line feed becomes a real one in the text.
  EXPECT_EQ(read_blocks({R"(data: {"choices":[{"delta":{"content":"\u00e9\ud83c\udf0d\n"}}]})" "\n"}).events,
            deltas({"é🌍\n"}));
}

// The answer text its deltas carry, and whether every block sent at most one.
std::pair<std::string, bool> delta_text(const Stream& events, size_t blocks) {
  std::string text;
  for (const auto& [type, content] : events) text += type == "delta" ? content : "";
  // Fewer events than blocks are fine, because a block that completes no content line sends
  // nothing.
  return {text, events.size() <= blocks};
}

// A reader sees the body in whatever pieces the network delivers: every cut
// of the stream, also inside a multi-byte character, reads the same.
TEST(ChatStreamReader, EveryCutOfTheBodyReadsTheSame) {
  std::string body = peers::sse_answer({"你好，", "世界 🌍", "é"}) + data(tool_piece(0, "c1", "读取", "{\"p\":\"文件\"}", "tool_calls"));
  const std::pair<std::string, bool> expected{"你好，世界 🌍é", true};
  // Starts at 1 and stops before the size, so neither of the two blocks is empty.
  for (size_t cut = 1; cut < body.size(); ++cut) {
    Read read = read_blocks(peers::split_at(body, {cut}));
    // Stops at the first bad cut, as a fault would otherwise be reported again for a large part of
    // the body.
    ASSERT_EQ(delta_text(read.events, 2), expected) << "cut at " << cut;
    ASSERT_EQ(read.answer.tool_calls.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(read.answer.tool_calls[0].function.name, "读取");
    EXPECT_EQ(read.answer.tool_calls[0].function.arguments, "{\"p\":\"文件\"}");
  }
  std::vector<size_t> every_byte;
  for (size_t cut = 1; cut < body.size(); ++cut) every_byte.push_back(cut);
  // Byte by byte, each line ends in a block of its own.
  EXPECT_EQ(read_blocks(peers::split_at(body, every_byte)).events, deltas({"你好，", "世界 🌍", "é"}));
}

TEST(ChatStreamReader, AssemblesToolCallsFromPieces) {
  struct Expected {
    std::string id, name, arguments;
  };
  struct Case {
    const char* name;
    std::vector<Json> chunks;
    std::vector<Expected> calls;
  };
  // Names and arguments are appended, while an id is replaced. In the third case a missing index
  // counts as 0, so all pieces join one call: the arguments "1", "2", "3" become "123", the names
  // "ab", and the id "second" wins over "first". In the second case index 1 arrives first but is
  // listed after index 0. An index of 4 on its own gives one call, without empty ones before it.
  const Case cases[] = {
      {"name and arguments in pieces",
       {tool_piece(0, "call_1", "read_", ""), tool_piece(0, std::nullopt, "file", "{}", "tool_calls")},
       {{"call_1", "read_file", "{}"}}},
      {"interleaved by index, sorted by index",
       {tool_piece(1, "b", "grep", "{\"q\":"), tool_piece(0, "a", "list", "{"), tool_piece(1, std::nullopt, "_files", "1}"),
        tool_piece(0, std::nullopt, std::nullopt, "}")},
       {{"a", "list", "{}"}, {"b", "grep_files", "{\"q\":1}"}}},
      {"a later id replaces, pieces without an index merge into 0",
       {tool_piece(std::nullopt, "first", "a", "1"), tool_piece(0, "second", "b", "2"),
        tool_piece(std::nullopt, std::nullopt, std::nullopt, "3")},
       {{"second", "ab", "123"}}},
      {"a piece without function creates the call",
       {Json::parse(R"({"choices":[{"delta":{"tool_calls":[{"index":4,"id":"x","type":"function"}]}}]})")},
       {{"x", "", ""}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> blocks;
    for (const auto& chunk : c.chunks) blocks.push_back(data(chunk));
    Read read = read_blocks(blocks);
    // The loop below indexes the calls by position, so the sizes must agree before it starts.
    ASSERT_EQ(read.answer.tool_calls.size(), c.calls.size()) << c.name;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const ToolCall& call = read.answer.tool_calls[i];
      EXPECT_EQ(call.id, c.calls[i].id) << c.name;
      // Holds also where no piece carried a type, as tool_piece never sets one.
      EXPECT_EQ(call.type, "function") << c.name;
      EXPECT_EQ(call.function.name, c.calls[i].name) << c.name;
      EXPECT_EQ(call.function.arguments, c.calls[i].arguments) << c.name;
    }
  }
}

TEST(ChatStreamReader, TheLineBufferStaysWithin512KiB) {
  const size_t limit = StreamReader::kLineBufferLimit;
  std::string line = data(content_chunk("ok"));
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    Stream events;
  };
  // The spaces pad the block to an exact size. At the limit the line is read; one byte more and
  // the whole block goes, including the complete line at its start. In the last case the pending
  // line and the oversized block are dropped together, and the reader starts clean with the next
  // block. Dropping does not end the reading, since read_blocks still expects true.
  const Case cases[] = {
      {"a block of exactly the limit is read", {line + std::string(limit - line.size(), ' ')}, deltas({"ok"})},
      {"a single block above the limit is dropped", {line + std::string(limit - line.size() + 1, ' ')}, {}},
      {"pending bytes and a block above the limit go together",
       {"data: " + dump_compact(content_chunk("lost")), std::string(limit, ' ') + "\n", line}, deltas({"ok"})},
  };
  for (const auto& c : cases) EXPECT_EQ(read_blocks(c.blocks).events, c.events) << c.name;
}

TEST(ChatStreamReader, TheAnswerLimitCountsTheTurnsEarlierRounds) {
  EventsOnly chat;
  TurnEvents events(chat.app(), "s1");
  // The last argument is the text length already used up by earlier rounds, which leaves room for
  // three bytes here: "abc" fits exactly and "d" is one too many.
  StreamReader reader(events, std::make_shared<std::atomic<bool>>(false), StreamReader::kAnswerTextLimit - 3);
  EXPECT_TRUE(reader.block(data(content_chunk("abc"))));
  EXPECT_FALSE(reader.limit_error());
  // The block that goes over the limit sends nothing, and the refusal is final: the next block is
  // refused as well.
  EXPECT_FALSE(reader.block(data(content_chunk("d")) + data(content_chunk("e"))));
  EXPECT_EQ(reader.limit_error(), "The answer is too long (over 4 MiB)");
  EXPECT_FALSE(reader.block(data(content_chunk("f"))));
  EXPECT_EQ(chat.recorded->stream(), deltas({"abc"}));
  // The earlier rounds count towards the limit but do not appear in the text of this one.
  EXPECT_EQ(std::move(reader).finish().text, "abc");
}

TEST(ChatStreamReader, CancelAndReadErrors) {
  EventsOnly chat;
  TurnEvents events(chat.app(), "s1");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  StreamReader reader(events, cancel);
  EXPECT_TRUE(reader.block(data(content_chunk("a"))));
  // The test and the reader share this flag; the reader notices it with the next block and sends
  // nothing of that block's text.
  cancel->store(true);
  EXPECT_FALSE(reader.block(data(content_chunk("b"))));
  EXPECT_FALSE(reader.block(data(content_chunk("c"))));
  // After a cancel a read error adds no event. Two refused blocks and this error together leave a
  // single "done" in the stream.
  reader.read_error("reset");
  EXPECT_TRUE(reader.cancelled());
  EXPECT_EQ(chat.recorded->stream(), (Stream{{"delta", "a"}, {"done", ""}}));

  EventsOnly broken;
  TurnEvents broken_events(broken.app(), "s2");
  StreamReader failing(broken_events, std::make_shared<std::atomic<bool>>(false));
  failing.read_error("Connection reset by peer");
  // A broken connection is not a cancel: it ends in an "error" event, with no "done" after it.
  EXPECT_FALSE(failing.cancelled());
  EXPECT_EQ(broken.recorded->stream(), (Stream{{"error", "Stream read error: Connection reset by peer"}}));
  // The session id comes from the TurnEvents the reader was given, so each event names the session
  // it belongs to.
  EXPECT_EQ(broken.recorded->all()[0].payload, (Json{{"session_id", "s2"}, {"event_type", "error"},
                                                    {"content", "Stream read error: Connection reset by peer"}}));
}

}  // namespace
}  // namespace quirel
