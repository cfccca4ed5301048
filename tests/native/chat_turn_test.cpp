/*
 * Runs whole chat turns against a local HTTP service that replies from a script, and compares what
 * comes out: events, requests, transcripts, log lines and the command's result. Replies are built
 * as server-sent-event chunks and queued on the service before a turn starts; the turn takes them
 * in order, one per request. The fixture sends commands through the dispatcher and points HOME at
 * a temporary folder, so transcripts and cached output can be read back from disk. Service, events
 * and files pile up within one test, which is why loops note a count before each turn and compare
 * only what came after it.
 */
#include "ai/chat/chat_turn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "ai/chat/shell_confirm.h"
#include "ai/chat/stream_reader.h"
#include "ai/chat/tool_round.h"
#include "chat_test_support.h"
#include "mcp/state.h"
#include "peers/chat_service.h"
#include "peers/http_responder.h"
#include "shell/command_table.h"
#include "shell/commands/chat_commands.h"
#include "shell/debug_log.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::answering_tool;
using testing::ChatApp;
using testing::ScriptedTool;
using testing::slurp;
using testing::TempDir;
using Stream = std::vector<std::pair<std::string, std::string>>;

// The default key is the text that the log check and the redaction case search for, so changing it
// here means changing those expectations too.
Json config_json(const std::string& api_url, const std::string& key = "sk-chat-key") {
  return Json{{"api_url", api_url}, {"api_key", key}, {"model", "chat-model"}, {"temperature", 0.5}, {"max_tokens", 1024}};
}

Json message(const std::string& role, const std::string& content) { return Json{{"role", role}, {"content", content}}; }

// The URL ends in two slashes on purpose: the requests are expected at "/v1/chat/completions", so
// the turn has to trim the tail before it adds its own path. The session id ends up in each event
// and in the transcript's file name.
Json chat_args(const peers::HttpResponder& service, Json messages, const std::string& session = "s1") {
  return Json{{"sessionId", session},
              {"messages", std::move(messages)},
              {"config", config_json(service.url("/v1//"))},
              {"deepMode", false},
              {"cwd", ""},
              {"currentSkillId", "default"}};
}

// The smallest list with a system message. The default skill adds no prompt of its own, so the
// system text goes out as two line breaks followed by "You are helpful."
Json hi() { return Json::array({message("system", "You are helpful."), message("user", "Hi")}); }

// One streamed fragment of a tool call. Fragments belong together by `index`; the id and the name
// are optional because a call may be spread over several chunks, where later ones bring just more
// of the arguments or the rest of the name.
Json tool_chunk(uint32_t index, std::optional<std::string> id, std::optional<std::string> name, std::string arguments) {
  Json function{{"arguments", std::move(arguments)}};
  if (name) function["name"] = *name;
  Json piece{{"index", index}, {"type", "function"}, {"function", function}};
  if (id) piece["id"] = *id;
  return Json{{"choices", Json::array({Json{{"delta", Json{{"tool_calls", Json::array({piece})}}}}})}};
}

// Closes an answer: the delta is empty and the reason decides whether the turn runs the collected
// calls ("tool_calls") or treats the answer as final.
Json finish_chunk(const std::string& reason) {
  return Json{{"choices", Json::array({Json{{"delta", Json::object()}, {"finish_reason", reason}}})}};
}

// A round that asks for one call of `name` with `arguments`, after `text`.
peers::ScriptedReply tool_round(const std::string& id, const std::string& name, const std::string& arguments,
                                const std::string& text = "") {
  // Text, call and finish reason go out in this order, so the delta event is expected ahead of the
  // tool_call event. Empty text adds no chunk, and the round then counts as one without a word to
  // the user.
  std::vector<Json> chunks;
  if (!text.empty()) chunks.push_back(peers::delta_chunk(text));
  chunks.push_back(tool_chunk(0, id, name, arguments));
  chunks.push_back(finish_chunk("tool_calls"));
  return peers::streamed_reply({peers::sse_stream(chunks)});
}

// The pieces travel as a single block, so short ones may be reported together: "Hel" and "lo" come
// out as one delta, "Hello".
peers::ScriptedReply answer(const std::vector<std::string>& pieces) {
  return peers::streamed_reply({peers::sse_answer(pieces)});
}

// Events are compared as text, so key order matters. OrderedJson keeps the order written here,
// which has to match the one the turn produces: arguments, id, name.
std::string tool_call_event(const std::string& id, const std::string& name, const std::string& arguments) {
  return dump_compact(OrderedJson{{"arguments", arguments}, {"id", id}, {"name", name}});
}

std::string tool_result_event(const std::string& id, const std::string& name, const std::string& result) {
  return dump_compact(OrderedJson{{"id", id}, {"name", name}, {"result", result}});
}

Json body_of(const peers::RecordedRequest& request) { return Json::parse(request.body); }

// A skill that takes over on a word and allows a given number of rounds.
class LimitedSkill final : public Skill {
 public:
  // The round count is also built into the id and the display name, so two instances can be told
  // apart in the registry and in the "skill-changed" event, for example limited_2 and limited_0.
  LimitedSkill(std::string word, uint32_t rounds) : word_(std::move(word)), rounds_(rounds) {}
  std::string id() const override { return "limited_" + std::to_string(rounds_); }
  std::string display_name() const override { return "Limited " + std::to_string(rounds_); }
  std::string description() const override { return ""; }
  // Matches the word anywhere in the message and minds the case: "do it TWICE" activates the skill
  // made for "TWICE", "twice" would not.
  bool should_activate(std::string_view message, bool, std::string_view) const override {
    return message.find(word_) != std::string_view::npos;
  }
  uint32_t priority() const override { return 50; }
  std::string system_prompt() const override { return "Be brief."; }
  ToolFilter tool_filter() const override { return ToolFilter::all(); }
  // Zero is a legal value here: the turn then ends with the notice before it sends a request.
  uint32_t max_iterations() const override { return rounds_; }

 private:
  std::string word_;
  uint32_t rounds_;
};

// ai_chat and its companions through the dispatcher, with the data folder
// in a private HOME, as the application runs them.
class ChatTurnTest : public ::testing::Test {
 protected:
  ChatTurnTest() {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has changed the variable.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    // The table belongs to the fixture, so tests that build a second ChatApp can still dispatch
    // through the same commands.
    register_chat_commands(table_);
    // The debug log is the process's, shared by the tests of the suite:
    // each reads it from empty.
    debug_log().clear();
  }
  ~ChatTurnTest() override {
    // Background work may still use the data folder, the service or the state objects. It has to
    // finish before HOME changes back and before the members are destroyed, which happens right
    // after this body.
    chat_.app().tasks().wait_idle();
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
  }

  // Sends the command and returns at once, so a test can act while the turn runs. The promise is
  // shared because the callback may fire after this method has returned, and the last holder has
  // to keep it alive until then.
  std::future<CommandResult> start(const std::string& name, const Json& args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    // The dispatcher's own return value is checked apart from the command's result, which arrives
    // through the callback.
    EXPECT_TRUE(command_dispatcher(table_, chat_.app(), name, Args(name, args),
                                   [promise](CommandResult result) { promise->set_value(std::move(result)); }));
    return answer;
  }

  // Runs the call to its end, with the background work it leaves.
  CommandResult call(const std::string& name, const Json& args) {
    auto answer = start(name, args);
    // Waiting for the tasks, and not just for the answer, lets callers count requests, files and
    // memories straight afterwards. The distillation test depends on it: its second request is
    // made by work that the turn leaves behind.
    chat_.app().tasks().wait_idle();
    return answer.get();
  }

  Stream stream() const { return chat_.events().stream(); }
  std::filesystem::path quirel_dir() const { return home_.path() / ".local/share/quirel"; }
  std::vector<std::filesystem::path> files_in(const std::string& folder) const {
    std::vector<std::filesystem::path> files;
    // A folder that does not exist gives an end iterator instead of an exception, so the result is
    // an empty list. Tests use that to show that no transcript was written. The order of the
    // entries is unspecified, so callers index the list just when it holds one file.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(quirel_dir() / folder, ignored)) {
      files.push_back(entry.path());
    }
    return files;
  }

  // Members are destroyed in reverse order: the service goes first and the temporary HOME last, so
  // the folder outlives the application that writes to it.
  TempDir home_;
  std::optional<std::string> saved_home_;
  ChatApp chat_;
  CommandTable table_;
  peers::HttpResponder service_;
};

// The baseline for the other tests: one request, one answer, no tools, no memories and no index.
// The exact body and transcript are pinned here, so a change in the request format shows up in
// this test first.
TEST_F(ChatTurnTest, APlainAnswerStreamsAndLeavesATranscript) {
  service_.script(answer({"Hel", "lo"}));
  auto result = call("ai_chat", chat_args(service_, hi()));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, nullptr);
  // "done" repeats the whole text of the answer, so a listener need not add up the deltas.
  EXPECT_EQ(stream(), (Stream{{"delta", "Hello"}, {"done", "Hello"}}));
  // The first event recorded is already the delta: a turn that stays with the default skill
  // announces no skill change.
  EXPECT_EQ(chat_.events().all()[0].payload,
            (Json{{"session_id", "s1"}, {"event_type", "delta"}, {"content", "Hello"}}));

  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-chat-key");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Compared byte for byte: keys in alphabetical order, an empty "tools" array for the empty
  // registry, and the two line breaks that join the skill's empty prompt to the caller's system
  // text.
  EXPECT_EQ(requests[0].body,
            R"({"max_tokens":1024,"messages":[{"role":"system","content":"\n\nYou are helpful."},{"role":"user","content":"Hi"}],)"
            R"("model":"chat-model","stream":true,"temperature":0.5,"tools":[]})");

  auto transcripts = files_in("transcripts");
  ASSERT_EQ(transcripts.size(), 1u);
  EXPECT_TRUE(transcripts[0].filename().string().ends_with("_s1.json"));
  // The transcript is the message list as it was sent, with the adjusted system text, and without
  // the answer "Hello".
  EXPECT_EQ(slurp(transcripts[0]),
            R"([{"role":"system","content":"\n\nYou are helpful."},{"role":"user","content":"Hi"}])");

  auto log = debug_log().entries();
  // msgs=2 counts the messages of the request, and the URL is the trimmed one that was really
  // called.
  std::string start = "chat start: model=chat-model, skill=default, deep=false, msgs=2, max_rounds=20, url=" +
                      service_.url("/v1/chat/completions");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const LogEntry& entry) {
    return entry.level == "info" && entry.module == "ai" && entry.message == start;
  }));
  // Runs over the whole log, not just the start line, because the key must not turn up in a
  // message from another step either.
  for (const auto& entry : log) EXPECT_EQ(entry.message.find("sk-chat-key"), std::string::npos) << entry.message;
}

// Calls run_chat_turn directly instead of the command, because JSON has no way to write NaN or
// infinity and such a temperature could not get through the arguments.
TEST_F(ChatTurnTest, TheRequestCarriesTheTurnsSettings) {
  struct Case {
    const char* name;
    double temperature;
    std::string key;
    const char* temperature_json;
    const char* authorization;  // as received; a receiver trims the blank after "Bearer"
  };
  const Case cases[] = {
      {"a finite temperature", 1.25, "k", "1.25", "Bearer k"},
      {"a temperature that is not finite", std::nan(""), "", "null", "Bearer"},
      {"an infinite one", INFINITY, "", "null", "Bearer"},
  };
  chat_.tools().register_tool(answering_tool("read_file", "x"));
  for (const auto& c : cases) {
    // A new service for each case keeps the request at index 0 and lets the size check stay at
    // one.
    peers::HttpResponder service;
    service.script(answer({"ok"}));
    ChatTurnRequest request;
    request.session_id = "s";
    request.messages = {ChatMessage{"user", "Hi", std::nullopt, std::nullopt}};
    request.config = read_json_as<AiConfig>(config_json(service.url("/"), c.key)).value();
    // Set after the configuration has been read, which replaces the 0.5 from config_json. A value
    // that is not finite has to go out as null, since the body must remain valid JSON.
    request.config.temperature = c.temperature;
    TempDir data;
    ASSERT_TRUE(run_chat_turn(chat_.app(), request, data.path(), [](std::string, std::string) {}).ok()) << c.name;
    chat_.app().tasks().wait_idle();
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].target, "/chat/completions") << c.name;
    EXPECT_EQ(requests[0].header("Authorization"), c.authorization) << c.name;
    // The list starts with a user message, so no system message is put in front of it. The
    // optional tool fields of a message are left out when unset, not sent as null.
    EXPECT_EQ(requests[0].body,
              std::string(R"({"max_tokens":1024,"messages":[{"role":"user","content":"Hi"}],"model":"chat-model",)") +
                  R"("stream":true,"temperature":)" + c.temperature_json +
                  R"(,"tools":[{"function":{"description":"A test tool","name":"read_file","parameters":{"properties":{"path":{"type":"string"}},"type":"object"}},"type":"function"}]})")
        << c.name;
  }
}

// Shows what the system message is made of and in what order: the skill's prompt, a blank line,
// the caller's text, the recalled memories, then the index hint.
TEST_F(ChatTurnTest, SkillMemoriesAndTheIndexHintGoIntoTheSystemMessage) {
  Memory fact;
  fact.id = "m1";
  fact.content = "The user prefers tabs.";
  fact.memory_type = MemoryType::Core;
  // The prompt shows one decimal. As a float, 0.85 is stored slightly above 0.85, so it rounds up
  // to the 0.9 expected below.
  fact.importance = 0.85f;
  ASSERT_TRUE(chat_.memories().save(fact).ok());
  TempDir workspace;
  workspace.write("notes.md", "tabs versus spaces");
  // The hint depends on an index being there, so the workspace has to be indexed before the first
  // turn. Without this step the system text would end after the memories, as the baseline test
  // shows for a turn with neither.
  ASSERT_TRUE(bm25_init(chat_.app().state<Bm25State>(), workspace.path().string()).ok());
  const std::string recalled = "\n\n## Relevant Memories\n\n### Core Facts\n- [Core] The user prefers tabs. (importance: 0.9)";
  // Read from the registry, so rewording the built-in skill does not break the comparison.
  const std::string prompt = chat_.skills().get("code_analysis")->system_prompt();

  const Json skill_changed{{"session_id", "s1"}, {"skill_id", "code_analysis"}, {"skill_name", "Code Analysis"}};
  struct Case {
    const char* name;
    Json messages;
    std::optional<std::string> system;  // the first message sent, when it is a system message
    std::vector<testing::Event> events;
  };
  // With no messages, a system message is created from the memories and the hint, with no skill
  // prompt. When the list starts with a user message it is sent unchanged, so prompt, memories and
  // hint are dropped, yet the skill change is still announced.
  const Case cases[] = {
      {"a skill chosen by its keywords", Json::array({message("system", "Base."), message("user", "please debug")}),
       prompt + "\n\nBase." + recalled + std::string(kIndexHint), {{"skill-changed", skill_changed}}},
      {"no messages at all", Json::array(), recalled + std::string(kIndexHint), {}},
      {"a first message that is not a system message", Json::array({message("user", "please debug")}), std::nullopt,
       {{"skill-changed", skill_changed}}},
  };
  for (const auto& c : cases) {
    service_.script(answer({"ok"}));
    size_t before = service_.requests().size();
    size_t events_before = chat_.events().all().size();
    ASSERT_TRUE(call("ai_chat", chat_args(service_, c.messages)).ok()) << c.name;
    // The service keeps the requests of earlier cases, so `before` is the index of the first one
    // this turn sent.
    Json sent = body_of(service_.requests().at(before))["messages"];
    if (c.system) {
      EXPECT_EQ(sent[0]["role"], "system") << c.name;
      EXPECT_EQ(sent[0]["content"], *c.system) << c.name;
    } else {
      EXPECT_EQ(sent[0], message("user", "please debug")) << c.name;
    }
    auto events = chat_.events().all();
    std::vector<testing::Event> skill_events;
    for (size_t i = events_before; i < events.size(); ++i) {
      // Everything but the stream is kept, whatever its name, so an unexpected extra event makes
      // the count below fail.
      if (events[i].name != "ai-stream") skill_events.push_back(events[i]);
    }
    ASSERT_EQ(skill_events.size(), c.events.size()) << c.name;
    for (size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(skill_events[i].name, c.events[i].name) << c.name;
      EXPECT_EQ(skill_events[i].payload, c.events[i].payload) << c.name;
    }
  }
}

// Four requests in one turn: a call that succeeds, one whose tool returns an error, one for an
// unknown tool, and the final answer. Neither failure ends the turn; each goes back to the model
// as a tool result.
TEST_F(ChatTurnTest, ToolRoundsRunThroughTheRegistry) {
  auto read_file = answering_tool("read_file", "contents of a.md");
  chat_.tools().register_tool(read_file);
  chat_.tools().register_tool(std::make_shared<ScriptedTool>("grep_files", [](const Json& arguments, const ToolContext& context) -> ToolOutcome {
    // Puts the workspace and the arguments it received into the error text. The second call sends
    // an empty argument string, which reaches the tool as JSON null, hence "/work/projectnull" in
    // the expected result.
    return ToolError{ToolError::Kind::MissingArgument, "pattern in " + context.workspace + arguments.dump()};
  }));
  // The first round's call arrives cut inside its name and arguments.
  std::string first = peers::sse_stream({tool_chunk(0, "call_1", "read_", "{\"pa"), tool_chunk(0, std::nullopt, "file", "th\":\"a.md\"}"),
                                         finish_chunk("tool_calls")});
  // Besides the split inside the call, the bytes are cut at offsets that ignore where events end,
  // one block being a single byte long. The reader has to join lines across blocks before it can
  // parse them.
  service_.script(peers::streamed_reply(peers::split_at(first, {20, 90, 91, 150})));
  service_.script(tool_round("call_2", "grep_files", "", "Searching"));
  // Both the name and the arguments are bad. The unknown name is what gets reported, so the
  // arguments that do not parse must not stop the call earlier or end the turn.
  service_.script(tool_round("call_3", "no_such_tool", "not json"));
  service_.script(answer({"Done."}));

  Json args = chat_args(service_, hi());
  args["cwd"] = "/work/project";
  auto result = call("ai_chat", args);
  ASSERT_TRUE(result.ok()) << result.error();
  // A round without text gives no delta. The closing "done" holds the last round's text alone:
  // "Searching" from the second round is not repeated in it.
  EXPECT_EQ(stream(), (Stream{
                          {"tool_call", tool_call_event("call_1", "read_file", R"({"path":"a.md"})")},
                          {"tool_result", tool_result_event("call_1", "read_file", "contents of a.md")},
                          {"delta", "Searching"},
                          {"tool_call", tool_call_event("call_2", "grep_files", "")},
                          {"tool_result", tool_result_event("call_2", "grep_files", "Tool error: Missing argument: pattern in /work/projectnull")},
                          {"tool_call", tool_call_event("call_3", "no_such_tool", "not json")},
                          {"tool_result", tool_result_event("call_3", "no_such_tool", "Tool error: Execution failed: Unknown tool: no_such_tool")},
                          {"delta", "Done."},
                          {"done", "Done."},
                      }));
  // The tool received a single, whole call, joined from two fragments: "read_" + "file" and the
  // two halves of the argument text.
  EXPECT_EQ(read_file->calls(), (std::vector<Json>{Json{{"path", "a.md"}}}));

  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 4u);
  // Tools are offered again in each round, the last one included, since the model may ask for more
  // at that point.
  for (const auto& request : requests) EXPECT_EQ(body_of(request)["tools"].size(), 2u);
  Json second = body_of(requests[1])["messages"];
  // The two messages of the request, the assistant's message with its call, and the tool's result
  // make four.
  ASSERT_EQ(second.size(), 4u);
  // Parsed with OrderedJson so that field order is checked as well. The round had no text, so the
  // message has no "content" field at all.
  EXPECT_EQ(dump_compact(OrderedJson::parse(requests[1].body)["messages"][2]),
            R"({"role":"assistant","tool_calls":[{"id":"call_1","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"a.md\"}"}}]})");
  EXPECT_EQ(second[3], (Json{{"role", "tool"}, {"content", "contents of a.md"}, {"tool_call_id", "call_1"}}));
  Json third = body_of(requests[2])["messages"];
  // The second round is appended after those four messages, so its assistant message sits at index
  // 4 and carries the text said beside the call.
  EXPECT_EQ(third[4]["content"], "Searching");

  // The transcript holds the list as last sent: the final answer is not in it.
  auto transcripts = files_in("transcripts");
  ASSERT_EQ(transcripts.size(), 1u);
  EXPECT_EQ(Json::parse(slurp(transcripts[0])), body_of(requests[3])["messages"]);
}

// Only an answer that ends in "tool_calls" with assembled calls runs tools.
TEST_F(ChatTurnTest, OtherAnswersAreFinal) {
  auto read_file = answering_tool("read_file", "r");
  chat_.tools().register_tool(read_file);
  struct Case {
    const char* name;
    std::vector<Json> chunks;
    Stream events;
  };
  // Both conditions are needed. A complete call followed by "stop", or by no reason at all, does
  // not run, and "tool_calls" without a call just ends the turn. The text so far, even if empty,
  // becomes "done".
  const Case cases[] = {
      {"calls with another finish reason", {peers::delta_chunk("Look"), tool_chunk(0, "c", "read_file", "{}"), finish_chunk("stop")},
       {{"delta", "Look"}, {"done", "Look"}}},
      {"tool_calls without a call", {peers::delta_chunk("Hm"), finish_chunk("tool_calls")}, {{"delta", "Hm"}, {"done", "Hm"}}},
      {"no finish reason at all", {tool_chunk(0, "c", "read_file", "{}")}, {{"done", ""}}},
  };
  for (const auto& c : cases) {
    service_.script(peers::streamed_reply({peers::sse_stream(c.chunks)}));
    size_t before = stream().size();
    ASSERT_TRUE(call("ai_chat", chat_args(service_, hi())).ok()) << c.name;
    Stream all = stream();
    EXPECT_EQ(Stream(all.begin() + static_cast<long>(before), all.end()), c.events) << c.name;
  }
  // Checked once after the loop: none of the three answers reached the tool.
  EXPECT_TRUE(read_file->calls().empty());
}

// A skill sets the limit, and reaching it is a normal end: the command succeeds, a notice goes out
// as a delta and a transcript is kept.
TEST_F(ChatTurnTest, TheRoundLimitEndsTheTurnWithANotice) {
  chat_.skills().register_skill(std::make_shared<LimitedSkill>("TWICE", 2));
  chat_.skills().register_skill(std::make_shared<LimitedSkill>("NEVER", 0));
  chat_.tools().register_tool(answering_tool("read_file", "r"));
  // Has to match the text of the turn exactly, with the limit in it.
  auto notice = [](int rounds) {
    return "\n\n---\n\u26a0\ufe0f Reached the maximum of " + std::to_string(rounds) +
           " tool call rounds. You can continue the conversation to ask for more analysis.";
  };

  // Two rounds are scripted and no third reply, because the limit is checked before a further
  // request would be made.
  service_.script(tool_round("c1", "read_file", "{}"));
  service_.script(tool_round("c2", "read_file", "{}"));
  Json twice = chat_args(service_, Json::array({message("system", "S"), message("user", "do it TWICE")}));
  ASSERT_TRUE(call("ai_chat", twice).ok());
  // The notice is sent as a delta but is not part of "done", which stays empty because the second
  // round brought no text.
  EXPECT_EQ(stream(), (Stream{{"tool_call", tool_call_event("c1", "read_file", "{}")},
                              {"tool_result", tool_result_event("c1", "read_file", "r")},
                              {"tool_call", tool_call_event("c2", "read_file", "{}")},
                              {"tool_result", tool_result_event("c2", "read_file", "r")},
                              {"delta", notice(2)},
                              {"done", ""}}));
  // The skill change comes ahead of the stream, so it is the first event of the turn.
  EXPECT_EQ(chat_.events().all()[0].payload,
            (Json{{"session_id", "s1"}, {"skill_id", "limited_2"}, {"skill_name", "Limited 2"}}));
  EXPECT_EQ(service_.requests().size(), 2u);
  EXPECT_EQ(files_in("transcripts").size(), 1u);

  size_t before = stream().size();
  // The second session gives the transcript a name of its own, so the file count can rise to two.
  // With a limit of zero the turn sends nothing, which is why the request count below stays at
  // two.
  Json never = chat_args(service_, Json::array({message("system", "S"), message("user", "NEVER")}), "s2");
  ASSERT_TRUE(call("ai_chat", never).ok());
  Stream all = stream();
  Stream after(all.begin() + static_cast<long>(before), all.end());
  EXPECT_EQ(after, (Stream{{"delta", notice(0)}, {"done", ""}}));
  EXPECT_EQ(service_.requests().size(), 2u);
  EXPECT_EQ(files_in("transcripts").size(), 2u);
}

// A failed turn reports twice: by an "error" event for the screen and by the command's own error.
// Nothing follows the event, not even "done", and no transcript is left.
TEST_F(ChatTurnTest, FailuresEndTheTurnWithAnError) {
  struct Case {
    const char* name;
    std::vector<peers::ScriptedReply> replies;
    std::string api_url;
    std::string prefix;        // of the "error" event's text
    bool answer_after_prefix;  // the command fails with the text after the prefix, else with the event's text
    Stream before;             // events before the error
  };
  // The first block is a whole event, the second breaks off inside its JSON. The reader may report
  // just "partial"; the torn line must not come out as text.
  peers::ScriptedReply reset = peers::streamed_reply({peers::sse_event(peers::delta_chunk("partial")), "data: {\"cho"});
  reset.fault = peers::Fault::ResetAfterChunks;
  // Keeps the blocks apart in time, because a connection reset can discard data the receiver has
  // not read yet, and "partial" would then be lost.
  reset.pause = 50ms;
  // The matching case expects the same message as UTF-8 text, so it passes only if the body is
  // converted by the charset named in its content type.
  std::string gbk = "\xb7\xfe\xce\xf1\xc6\xf7\xc4\xda\xb2\xbf\xb4\xed\xce\xf3";
  const std::string url = service_.url("/v1");
  // Answers and tool arguments past their limits, in pieces the line buffer takes.
  const std::string quarter(256 * 1024, 'q');
  // Fills the limit exactly: with the 4 MiB named in the expected error, 4096 KiB / 256 KiB gives
  // 16 pieces. Those are still reported as deltas.
  std::vector<std::string> long_answer(StreamReader::kAnswerTextLimit / quarter.size(), quarter);
  Stream long_answer_deltas;
  for (const auto& piece : long_answer) long_answer_deltas.emplace_back("delta", piece);
  // One byte over the limit. It causes the error and gets no delta of its own.
  long_answer.push_back("!");
  // In the case of the reset the command's error lacks the prefix that the event shows; elsewhere
  // the two texts are equal. The refused port has no replies to script. The 401 must come out with
  // the key blanked, since the service's text is shown to the user.
  const Case cases[] = {
      {"a refused port", {}, "http://127.0.0.1:" + std::to_string(peers::refused_port()), "Request failed: ", false, {}},
      {"a 500 with a GBK body", {peers::body_reply(500, gbk, "text/plain; charset=GBK")}, url,
       "API error (500 Internal Server Error): 服务器内部错误", false, {}},
      {"a 401 that echoes the key", {peers::body_reply(401, "bad key sk-chat-key", "application/json")}, url,
       "API error (401 Unauthorized): bad key [redacted]", false, {}},
      {"a reset in the middle of the stream", {reset}, url, "Stream read error: ", true, {{"delta", "partial"}}},
      {"an answer past its limit", {answer(long_answer)}, url, "The answer is too long (over 4 MiB)", false,
       long_answer_deltas},
  };
  for (const auto& c : cases) {
    for (const auto& reply : c.replies) service_.script(reply);
    // A new application for each case, so its event list starts empty; the command table and the
    // service are shared.
    ChatApp chat;
    Json args = chat_args(service_, hi());
    args["config"] = config_json(c.api_url);
    std::optional<CommandResult> answer;
    command_dispatcher(table_, chat.app(), "ai_chat", Args("ai_chat", args), [&](CommandResult r) { answer = std::move(r); });
    // The callback writes to the local `answer`, so the tasks must be done before it is read and
    // before it goes out of scope.
    chat.app().tasks().wait_idle();
    ASSERT_TRUE(answer && !answer->ok()) << c.name;
    Stream events = chat.events().stream();
    // One event more than the expected deltas: the error, and nothing after it.
    ASSERT_EQ(events.size(), c.before.size() + 1) << c.name;
    EXPECT_EQ(Stream(events.begin(), events.end() - 1), c.before) << c.name;
    auto [type, text] = events.back();
    EXPECT_EQ(type, "error") << c.name;
    EXPECT_TRUE(text.starts_with(c.prefix)) << c.name << ": " << text;
    // For a stream that broke off, the prefix is cut from the event's text to get the command's
    // error. The check below makes sure that something is left after the cut.
    EXPECT_EQ(answer->error(), c.answer_after_prefix ? text.substr(c.prefix.size()) : text) << c.name;
    if (c.answer_after_prefix) {
      EXPECT_FALSE(answer->error().empty()) << c.name;
    }
  }
  EXPECT_TRUE(files_in("transcripts").empty());
}

// One answer with eight calls covers two rules: a result over 32 KiB is moved to a file, and a
// second Python failure in a row gets a hint.
TEST_F(ChatTurnTest, OversizedAndFailingResultsAreShapedForTheModel) {
  // 32 * 1024 is 32768, so this is one byte too many, and `exact` is the largest result that
  // passes unchanged.
  const std::string big(32769, 'b');
  const std::string exact(32768, 'e');
  chat_.tools().register_tool(answering_tool("big-tool", big));
  chat_.tools().register_tool(answering_tool("exact", exact));
  chat_.tools().register_tool(answering_tool("read_file", "fine"));
  // Used up in this order, one per run: fail, fail, success, blocked, blocked. A blocked run
  // counts as a failure like an exception does.
  std::vector<std::string> python = {"Python execution failed: NameError", "Python execution failed: again",
                                     "printed 4", "Code blocked for security: os", "Code blocked for security: sys"};
  // The counter is shared by pointer because the callable cannot change its own captured copies. A
  // sixth run would make at() throw.
  auto runs = std::make_shared<size_t>(0);
  chat_.tools().register_tool(std::make_shared<ScriptedTool>("run_python", [python, runs](const Json&, const ToolContext&) -> ToolOutcome {
    // All five carry the error flag, even "printed 4", so what tells failure from success here is
    // the text.
    return ToolResult{python.at((*runs)++), true};
  }));

  std::vector<Json> chunks;
  // A read_file call stands between the first two Python runs to show that other tools do not
  // break the row of failures.
  const char* names[] = {"big-tool", "exact", "run_python", "read_file", "run_python", "run_python", "run_python", "run_python"};
  for (uint32_t i = 0; i < 8; ++i) chunks.push_back(tool_chunk(i, "c" + std::to_string(i), names[i], "{}"));
  chunks.push_back(finish_chunk("tool_calls"));
  service_.script(peers::streamed_reply({peers::sse_stream(chunks)}));
  service_.script(answer({"ok"}));
  ASSERT_TRUE(call("ai_chat", chat_args(service_, hi())).ok());

  std::vector<std::string> results;
  for (const auto& [type, content] : stream()) {
    if (type == "tool_result") results.push_back(Json::parse(content)["result"]);
  }
  ASSERT_EQ(results.size(), 8u);
  auto cached = files_in("decay-cache");
  // Just the result that was too large is written to the cache; the one of exactly 32768 bytes is
  // not.
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_TRUE(cached[0].filename().string().starts_with("decay-big-tool-"));
  EXPECT_EQ(slurp(cached[0]), big);
  // 32769 bytes are shown as 32KB, the whole part of 32769 / 1024. The notice gives the path of
  // the file so that the full output can still be found.
  EXPECT_NE(results[0].find("[Output too large (32KB) \u2014 full content saved to: " + cached[0].string() + "]"),
            std::string::npos);
  // What the model gets in place of the 32769 bytes has to be much smaller, or moving the output
  // away would gain nothing.
  EXPECT_LT(results[0].size(), 4000u);
  EXPECT_EQ(results[1], exact);
  std::string hint(kPythonHint);
  // The first failure comes back as it is, the second (results[4]) with the hint. The success at
  // results[5] restarts the count, so results[6] is a first failure again and results[7] a second
  // one.
  EXPECT_EQ(results[2], python[0]);
  EXPECT_EQ(results[3], "fine");
  EXPECT_EQ(results[4], python[1] + hint);
  EXPECT_EQ(results[5], python[2]);
  EXPECT_EQ(results[6], python[3]);
  EXPECT_EQ(results[7], python[4] + hint);
  // Moving a result to a file also leaves one entry in the memory store that can be found by the
  // tool's name.
  auto decay = chat_.memories().search("big-tool", 5);
  ASSERT_TRUE(decay.ok());
  EXPECT_EQ(decay->size(), 1u);
}

// Whatever an answer asks for, what the host keeps of it and sends back
// stays small: arguments past the limit of one call and calls past the
// number of one answer are refused without running.
TEST_F(ChatTurnTest, AnAnswerAsksForABoundedAmount) {
  // The first answer has one call that just fits, one far too large and one with an id that is too
  // long; the second has too many calls. The turn goes on after both and ends normally.
  auto read_file = answering_tool("read_file", "read");
  chat_.tools().register_tool(read_file);
  const std::string quarter(256 * 1024, 'q');
  const std::string head = R"({"path":"a.md","content":")";
  // The largest legitimate call runs; 16 MiB of arguments do not.
  std::string fitting = head + std::string(StreamReader::kToolArgumentsLimit - head.size() - 2, 'f') + "\"}";
  // In pieces the line buffer takes.
  std::vector<Json> first{tool_chunk(0, "fits", "read_file", fitting.substr(0, quarter.size()))};
  // Later fragments have neither id nor name and are matched by index 0. substr shortens the last
  // one to what is left.
  for (size_t at = quarter.size(); at < fitting.size(); at += quarter.size()) {
    first.push_back(tool_chunk(0, std::nullopt, std::nullopt, fitting.substr(at, quarter.size())));
  }
  first.push_back(tool_chunk(1, "huge", "read_file", head));
  // Starts from the 26 bytes of the head, so 64 fragments of 256 KiB are sent and the total ends
  // just over 16 MiB.
  for (size_t sent = head.size(); sent < 16 * 1024 * 1024; sent += quarter.size()) {
    first.push_back(tool_chunk(1, std::nullopt, std::nullopt, quarter));
  }
  // 300 bytes is over the 256 allowed for an id; name and arguments are fine, so the id alone
  // causes the refusal.
  first.push_back(tool_chunk(2, std::string(300, 'i'), "read_file", "{}"));
  first.push_back(finish_chunk("tool_calls"));
  // Two hundred calls in one answer.
  std::vector<Json> second;
  for (uint32_t i = 0; i < 200; ++i) second.push_back(tool_chunk(i, "many" + std::to_string(i), "read_file", "{}"));
  second.push_back(finish_chunk("tool_calls"));
  service_.script(peers::streamed_reply({peers::sse_stream(first)}));
  service_.script(peers::streamed_reply({peers::sse_stream(second)}));
  service_.script(answer({"ok"}));
  ASSERT_TRUE(call("ai_chat", chat_args(service_, hi())).ok());

  std::vector<Json> calls, results;
  for (const auto& [type, content] : stream()) {
    if (type == "tool_call") calls.push_back(Json::parse(content));
    if (type == "tool_result") results.push_back(Json::parse(content));
  }
  const size_t per_answer = StreamReader::kToolCallsPerAnswer;
  // Three calls from the first answer and the 32 accepted from the second. The calls beyond the
  // number get no events of their own.
  ASSERT_EQ(calls.size(), 3 + per_answer);
  ASSERT_EQ(results.size(), 3 + per_answer);
  EXPECT_EQ(calls[0]["arguments"].get<std::string>().size(), fitting.size());
  EXPECT_EQ(results[0]["result"], "read");
  // The refused call is shown by the head of its arguments.
  EXPECT_EQ(calls[1]["arguments"].get<std::string>().size(), StreamReader::kArgumentsHeadKept);
  // What is kept is the beginning of the argument text, so the path the call named can still be
  // read.
  EXPECT_TRUE(calls[1]["arguments"].get<std::string>().starts_with(head));
  EXPECT_TRUE(results[1]["result"].get<std::string>().starts_with("Tool error: Invalid argument: the arguments are "));
  EXPECT_NE(results[1]["result"].get<std::string>().find("the call was not run"), std::string::npos);
  EXPECT_EQ(results[2]["result"],
            "Tool error: Invalid argument: a tool call's id or name is longer than 256 bytes; the call was not run");
  // The id itself is cut to the limit in the event, so an oversized one is not passed on whole.
  EXPECT_EQ(calls[2]["id"].get<std::string>().size(), StreamReader::kToolIdentityLimit);
  // The calls that are kept are the first ones, in the order asked: many0 to many31.
  for (size_t i = 0; i < per_answer; ++i) EXPECT_EQ(results[3 + i]["id"], "many" + std::to_string(i));
  // One call from the first answer and 32 from the second; the two refused calls did not reach the
  // tool.
  EXPECT_EQ(read_file->calls().size(), 1 + per_answer);

  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 3u);
  Json after_first = body_of(requests[1])["messages"];
  EXPECT_EQ(after_first[2]["tool_calls"][0]["function"]["arguments"], fitting);
  // A refused call stays in the history so that its result has a call to refer to, but its
  // arguments are replaced by an empty object, which is valid JSON where a cut-off head would not
  // be.
  EXPECT_EQ(after_first[2]["tool_calls"][1]["function"]["arguments"], "{}");
  // Leaves 4096 bytes for the rest of the request, so nothing close to the 16 MiB can have been
  // sent back.
  EXPECT_LT(requests[1].body.size(), fitting.size() + 4096);
  Json after_second = body_of(requests[2])["messages"];
  // The surplus calls are reported in one system message behind the tool results: 200 asked, 32
  // run, 168 refused.
  EXPECT_EQ(after_second.back()["role"], "system");
  EXPECT_EQ(after_second.back()["content"],
            "Tool error: the last answer asked for 168 tool calls more than the 32 one answer may ask for; those were "
            "not run. Ask for them again in a later answer.");
  // Counted from the end: one notice, then 32 results, then the assistant message, which is at
  // size - 2 - 32. It lists just the 32 calls that have results.
  EXPECT_EQ(after_second[after_second.size() - 2 - per_answer]["tool_calls"].size(), per_answer);
}

// A round is silent when it calls tools without telling the user anything. The reminder is added
// to the messages of the request after the third one.
TEST_F(ChatTurnTest, ThreeSilentRoundsBringAReminder) {
  chat_.tools().register_tool(answering_tool("read_file", "r"));
  for (int round = 1; round <= 4; ++round) {
    // The second round has text made of blanks and a line break, which still counts as silent.
    service_.script(tool_round("c" + std::to_string(round), "read_file", "{}", round == 2 ? " \n " : ""));
  }
  service_.script(answer({"Finally."}));
  ASSERT_TRUE(call("ai_chat", chat_args(service_, hi())).ok());

  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 5u);
  Json fourth = body_of(requests[3])["messages"];
  EXPECT_EQ(fourth.back(), (Json{{"role", "system"}, {"content", std::string(kProgressReminder)}}));
  // The reminder stands behind the last tool result, so it does not come between a call and its
  // result.
  EXPECT_EQ(fourth[fourth.size() - 2]["role"], "tool");
  Json fifth = body_of(requests[4])["messages"];
  // The fourth silent round adds its assistant message and its result and nothing more, so the
  // reminder is not repeated at once.
  EXPECT_EQ(fifth.size(), fourth.size() + 2);
  EXPECT_EQ(fifth.back()["role"], "tool");
}

// Tests both sides of the threshold: 49 messages make one request, 50 make a second one after the
// answer.
TEST_F(ChatTurnTest, DistillationStartsFromFiftyMessages) {
  for (size_t count : {49u, 50u}) {
    Json messages = Json::array({message("system", "S")});
    while (messages.size() < count) messages.push_back(message(messages.size() % 2 ? "user" : "assistant", "m"));
    size_t before = service_.requests().size();
    service_.script(answer({"ok"}));
    // Replies are taken in order, so the distilled memory is queued behind the turn's answer. It
    // is a plain completion, not a stream, and its content is JSON text.
    if (count == 50) {
      service_.script(peers::completion_reply(
          R"({"content":"Prefers short answers.","memory_type":"semantic","importance":0.6,"tags":["style"]})"));
    }
    ASSERT_TRUE(call("ai_chat", chat_args(service_, messages, "s" + std::to_string(count))).ok());
    EXPECT_EQ(service_.requests().size() - before, count == 50 ? 2u : 1u) << count;
  }
  auto distilled = chat_.memories().search("Prefers short answers.", 5);
  ASSERT_TRUE(distilled.ok());
  ASSERT_EQ(distilled->size(), 1u);
  // The source marks the entry as made by the distillation and not saved by the user or a tool.
  EXPECT_EQ((*distilled)[0].metadata.source, "auto_distill");
  EXPECT_EQ(files_in("transcripts").size(), 2u);
}

// A cancelled turn is no failure: the command succeeds with null, the stream ends with an empty
// "done" and no transcript is written. The cases share session s1, so they also show that a cancel
// does not carry over into the next turn.
TEST_F(ChatTurnTest, CancelPoints) {
  auto& cancels = chat_.app().state<AiCancelRegistry>();
  auto cancelling = [&](std::string name) {
    return std::make_shared<ScriptedTool>(std::move(name), [&](const Json&, const ToolContext&) -> ToolOutcome {
      // The cancel comes while the tool runs, yet the tool still returns normally and its result
      // is reported. The turn notices at its next check.
      cancels.cancel("s1");
      return ToolResult{"cancelled meanwhile", false};
    });
  };
  chat_.tools().register_tool(cancelling("stopper"));
  chat_.tools().register_tool(answering_tool("read_file", "r"));

  struct Case {
    const char* name;
    std::vector<peers::ScriptedReply> replies;
    std::function<void()> arm;
    Stream events;
    size_t requests;
  };
  // The first call cancels, so the second must leave no trace: no tool_call event for "b".
  std::string two_calls = peers::sse_stream({tool_chunk(0, "a", "stopper", "{}"), tool_chunk(1, "b", "read_file", "{}"),
                                             finish_chunk("tool_calls")});
  peers::ScriptedReply slow = peers::streamed_reply({peers::sse_event(peers::delta_chunk("one")),
                                                     peers::sse_event(peers::delta_chunk("two")), "data: [DONE]\n\n"});
  // Time between the blocks, so the cancel made on "one" is in place before "two" is read.
  slow.pause = 100ms;
  const Case cases[] = {
      {"before a tool call", {peers::streamed_reply({two_calls})}, [] {},
       {{"tool_call", tool_call_event("a", "stopper", "{}")},
        {"tool_result", tool_result_event("a", "stopper", "cancelled meanwhile")},
        {"done", ""}},
       1},
      {"at the start of a round", {tool_round("a", "stopper", "{}")}, [] {},
       {{"tool_call", tool_call_event("a", "stopper", "{}")},
        {"tool_result", tool_result_event("a", "stopper", "cancelled meanwhile")},
        {"done", ""}},
       1},
      {"at a block of the stream", {slow},
       [&] {
         // The reaction runs on the thread that emits the event, so the cancel is registered
         // before the reader can go on to the next block. "done" stays empty although "one" has
         // been shown.
         chat_.events().react([&](const testing::Event& event) {
           if (event.name == "ai-stream" && event.payload["content"] == "one") cancels.cancel("s1");
         });
       },
       {{"delta", "one"}, {"done", ""}}, 1},
  };
  for (const auto& c : cases) {
    for (const auto& reply : c.replies) service_.script(reply);
    size_t requests_before = service_.requests().size();
    size_t events_before = stream().size();
    c.arm();
    auto result = call("ai_chat", chat_args(service_, hi()));
    // Removes the reaction so that it cannot fire in a later turn.
    chat_.events().react(nullptr);
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(*result, nullptr) << c.name;
    Stream events = stream();
    EXPECT_EQ(Stream(events.begin() + static_cast<long>(events_before), events.end()), c.events) << c.name;
    EXPECT_EQ(service_.requests().size() - requests_before, c.requests) << c.name;
  }
  EXPECT_TRUE(files_in("transcripts").empty());
}

// Stop works while the service says nothing: before its headers and in
// the middle of the stream.
TEST_F(ChatTurnTest, CancelWhileTheServiceIsSilent) {
  // Here no further block arrives at which the turn could notice the cancel, so the cancel itself
  // has to wake the wait on the connection.
  peers::ScriptedReply no_answer;
  no_answer.fault = peers::Fault::NoAnswer;
  peers::ScriptedReply stalled = peers::streamed_reply({peers::sse_event(peers::delta_chunk("thinking"))});
  stalled.fault = peers::Fault::StallAfterChunks;
  struct Case {
    const char* name;
    peers::ScriptedReply reply;
    bool streaming;  // the silence comes after a first piece
    Stream events;
  };
  const Case cases[] = {
      {"waiting for the headers", no_answer, false, {{"done", ""}}},
      {"in the middle of the stream", stalled, true, {{"delta", "thinking"}, {"done", ""}}},
  };
  for (const auto& c : cases) {
    peers::HttpResponder service;
    service.script(c.reply);
    ChatApp chat;
    std::promise<CommandResult> turn_answer;
    command_dispatcher(table_, chat.app(), "ai_chat", Args("ai_chat", chat_args(service, hi())),
                       [&](CommandResult r) { turn_answer.set_value(std::move(r)); });
    // Cancelling a session that has no turn does nothing, so the test first makes sure that the
    // request is out.
    ASSERT_TRUE(service.wait_for_requests(1, 5s)) << c.name;
    if (c.streaming) {
      // Also waits for the first delta, so the cancel lands inside the stream and not before it.
      ASSERT_TRUE(chat.events().wait_for("ai-stream")) << c.name;
    }

    size_t log_before = debug_log().entries().size();
    std::promise<CommandResult> cancel_answer;
    command_dispatcher(table_, chat.app(), "ai_cancel_chat", Args("ai_cancel_chat", Json{{"sessionId", "s1"}}),
                       [&](CommandResult r) { cancel_answer.set_value(std::move(r)); });
    auto ended = turn_answer.get_future();
    // Two seconds is the bound for an answer from a service that stays silent for good; a turn
    // waiting for a network timeout would miss it.
    ASSERT_EQ(ended.wait_for(2s), std::future_status::ready) << c.name;
    EXPECT_EQ(*ended.get(), nullptr) << c.name;
    EXPECT_EQ(*cancel_answer.get_future().get(), nullptr);
    EXPECT_EQ(chat.events().stream(), c.events) << c.name;
    auto log = debug_log().entries();
    // The cancel line is the last in the log: the turn ends without logging an error for the
    // broken-off request.
    EXPECT_TRUE(log.size() > log_before && log.back().message == "cancel requested for session s1") << c.name;
    // The tasks use the service and the promises of this pass through the loop, so they have to
    // end before those are destroyed.
    chat.app().tasks().wait_idle();
  }
  EXPECT_TRUE(files_in("transcripts").empty());
}

// A shell tool asks for consent inside a turn: the wait is cut short by
// its limit, or by a newer request from another turn.
TEST_F(ChatTurnTest, ShellConsentTimesOutOrIsReplaced) {
  // Held by pointer so that the test can change the limit between turns; the tool reads it anew at
  // each call.
  auto limit = std::make_shared<std::chrono::milliseconds>(100ms);
  chat_.tools().register_tool(std::make_shared<ScriptedTool>("run_shell", [limit](const Json& arguments, const ToolContext& context) -> ToolOutcome {
    std::string command = arguments.value("command", "");
    auto consent = ask_shell_consent(context.app, command, *limit);
    return ToolResult{consent ? "ran " + command : consent.error(), !consent.ok()};
  }));
  // Two turns run at once on the same application, so results are picked out by session id.
  auto results_of = [&](const std::string& session) {
    std::vector<std::string> results;
    for (const auto& event : chat_.events().all()) {
      if (event.name == "ai-stream" && event.payload["session_id"] == session && event.payload["event_type"] == "tool_result") {
        results.push_back(Json::parse(event.payload["content"].get<std::string>())["result"]);
      }
    }
    return results;
  };

  service_.script(tool_round("c1", "run_shell", R"({"command":"rm -rf out"})"));
  service_.script(answer({"ok"}));
  ASSERT_TRUE(call("ai_chat", chat_args(service_, hi(), "timed")).ok());
  auto confirm = chat_.events().wait_for("shell-confirm");
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->payload["command"], "rm -rf out");
  // The text is fixed: it says 60s although the limit here is 100ms.
  EXPECT_EQ(results_of("timed"), (std::vector<std::string>{"Command confirmation timed out (60s). Command not executed."}));

  *limit = 5s;
  // Replies go to requests in the order these arrive. The first turn takes "a" and waits for
  // consent, the second takes "b"; its request for consent releases the first turn, which fetches
  // "one", and "two" is left for the second.
  service_.script(tool_round("a", "run_shell", R"({"command":"first"})"));
  service_.script(tool_round("b", "run_shell", R"({"command":"second"})"));
  service_.script(answer({"one"}));
  service_.script(answer({"two"}));
  auto first = start("ai_chat", chat_args(service_, hi(), "first"));
  // Counts from the start of the test: the timed-out request was the first "shell-confirm", so
  // these two turns bring the second and the third.
  auto first_confirm = chat_.events().wait_for("shell-confirm", 2);
  ASSERT_TRUE(first_confirm);
  auto second = start("ai_chat", chat_args(service_, hi(), "second"));
  auto second_confirm = chat_.events().wait_for("shell-confirm", 3);
  ASSERT_TRUE(second_confirm);
  // Gets its answer without the user's consent: the newer request closes the channel of the older
  // one, and the tool reports that as its result.
  ASSERT_TRUE(first.get().ok());
  EXPECT_EQ(results_of("first"), (std::vector<std::string>{"Confirmation channel closed unexpectedly."}));

  // Answers while the second turn still runs.
  ASSERT_TRUE(start("shell_confirm_response", Json{{"requestId", first_confirm->payload["request_id"]}, {"approved", true}}).get().ok());
  // Answering the replaced request is accepted by the command but must not approve the newer
  // command. The second turn is still waiting, so its future is not ready.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  ASSERT_TRUE(start("shell_confirm_response", Json{{"requestId", second_confirm->payload["request_id"]}, {"approved", true}}).get().ok());
  ASSERT_TRUE(second.get().ok());
  EXPECT_EQ(results_of("second"), (std::vector<std::string>{"ran second"}));
}

TEST_F(ChatTurnTest, CancellingASessionWithoutATurnDoesNothing) {
  size_t log_before = debug_log().entries().size();
  auto result = call("ai_cancel_chat", Json{{"sessionId", "nobody"}});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, nullptr);
  // No log line either, so "cancel requested" appears in the log only for a session with a turn.
  EXPECT_EQ(debug_log().entries().size(), log_before);
  // A missing sessionId is an error, unlike an unknown one.
  EXPECT_FALSE(call("ai_cancel_chat", Json::object()).ok());
}

TEST_F(ChatTurnTest, SyncingMcpToolsDropsTheBridgeToolsOnly) {
  // No server is connected, so no bridge comes back.
  testing::TempDir dir;
  // ChatApp does not set up this state object, so it has to be added before the command reads it.
  chat_.app().states().manage(std::make_shared<mcp::McpState>(mcp::McpRegistry(mcp::McpConfigFile(
      dir.path() / "mcp-servers.json", SecretFields(std::make_shared<MemoryCredentialStore>(), nullptr)))));
  // Two names start with "mcp__" and are dropped. "mcp_single" has one underscore and stays, so a
  // looser match on "mcp" would fail here.
  for (const char* name : {"read_file", "mcp__fs__read", "mcp_single", "mcp__git__log"}) {
    chat_.tools().register_tool(answering_tool(name, "x"));
  }
  auto result = call("sync_mcp_tools", Json::object());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, nullptr);
  std::vector<std::string> names;
  for (const auto& schema : chat_.tools().get_schemas_filtered(ToolFilter::all())) names.push_back(schema["function"]["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"read_file", "mcp_single"}));
  auto log = debug_log().entries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().module, "ai");
  EXPECT_EQ(log.back().message, "MCP tools synced to ToolRegistry");
}

// The skill is looked up before anything is sent, so the failure shows in the command's result
// alone: no "error" event, unlike a failure once the request is under way.
TEST_F(ChatTurnTest, AMissingSkillFailsTheTurnSilently) {
  ChatApp without_skills(false);
  std::optional<CommandResult> answer;
  command_dispatcher(table_, without_skills.app(), "ai_chat", Args("ai_chat", chat_args(service_, hi())),
                     [&](CommandResult result) { answer = std::move(result); });
  without_skills.app().tasks().wait_idle();
  ASSERT_TRUE(answer && !answer->ok());
  EXPECT_EQ(answer->error(), "Skill not found: default");
  EXPECT_TRUE(without_skills.events().all().empty());
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ChatTurnTest, BadArgumentsRejectTheTurnBeforeItStarts) {
  // A message without its role fails while the arguments are read. The error has to name the
  // field, and there must be no event and no request.
  Json args = chat_args(service_, Json::array({Json{{"content", "no role"}}}));
  auto result = call("ai_chat", args);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("missing field `role`"), std::string::npos) << result.error();
  EXPECT_TRUE(chat_.events().all().empty());
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace quirel
