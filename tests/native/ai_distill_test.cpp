/*
 * Checks how a conversation is turned into one memory by asking a chat service for a JSON summary.
 * A local HTTP responder plays the service: a test scripts the reply first, then makes the call,
 * then reads the recorded requests. The direct tests look at the prompt, the parsed memory and the
 * error texts. The fixture tests run the same work as a background task that saves into a store,
 * and wait for the task pool before checking anything.
 */
#include "ai/memory/distill.h"

#include <gtest/gtest.h>

#include <mutex>

#include "peers/chat_service.h"
#include "peers/http_responder.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// The tool call id is left unset, even for tool messages, since formatting ignores those.
ChatMessage message(std::string role, std::optional<std::string> content,
                    std::optional<std::vector<ToolCall>> calls = std::nullopt) {
  return ChatMessage{std::move(role), std::move(content), std::move(calls), std::nullopt};
}

ToolCall call(std::string name) { return ToolCall{"id-" + name, "function", {name, "{}"}}; }

// Even positions are the user's, so the chat opens with a user message and alternates from there.
std::vector<ChatMessage> chat(size_t count) {
  std::vector<ChatMessage> messages;
  for (size_t i = 0; i < count; ++i) {
    messages.push_back(message(i % 2 ? "assistant" : "user", "message " + std::to_string(i)));
  }
  return messages;
}

// The values are chosen to show what is not passed on: the doubled slash must not reach the
// request path, and the request must carry its own temperature and token limit, not 1.5 and 9000.
AiConfig config_for(const peers::HttpResponder& service) {
  AiConfig config;
  config.api_url = service.url("/v1//");
  config.api_key = "sk-distill-key";
  config.model = "distiller";
  config.temperature = 1.5;
  config.max_tokens = 9000;
  return config;
}

// Kind and importance go in unchecked, so callers can build answers with an unknown kind or an
// importance out of range.
std::string answer_json(const std::string& type, double importance) {
  return dump_compact(Json{{"content", "The project builds with ninja."},
                           {"memory_type", type},
                           {"importance", importance},
                           {"tags", {"build", "ninja"}}});
}

TEST(Distill, FormatsTheConversation) {
  struct Case {
    const char* name;
    std::vector<ChatMessage> messages;
    std::string text;
  };
  // Empty and missing content differ: an empty user text still gives a "User: " line, a missing
  // one gives nothing. A blank assistant text is dropped, but its tool calls are still listed.
  const Case cases[] = {
      {"users and answers", {message("user", "hi"), message("assistant", "hello"), message("user", "")},
       "User: hi\nAssistant: hello\nUser: "},
      {"a blank answer with tools", {message("assistant", "  \n", std::vector{call("read_file"), call("grep_files")})},
       "  [Tool: read_file]\n  [Tool: grep_files]"},
      {"system and tool messages say nothing", {message("system", "rules"), message("tool", "output")}, ""},
      {"a user message without content", {message("user", std::nullopt)}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_conversation(c.messages), c.text) << c.name;

  std::string long_text = format_conversation({message("user", std::string(60000, 'a'))});
  // The limit is 50000 characters with the label included: 6 for "User: " and 49994 of the text.
  // The truncation note is added on top.
  EXPECT_EQ(long_text, "User: " + std::string(49994, 'a') + "...\n[conversation truncated]");
}

TEST(Distill, AFencedAnswerBecomesAClampedMemory) {
  peers::HttpResponder service;
  // One reply covers three repairs: the code fence is removed, the capitalised kind is accepted,
  // and 1.7 is brought down to 1.0.
  service.script(peers::completion_reply("```json\n" + answer_json("Procedural", 1.7) + "\n```"));

  auto memory = distill_conversation({message("user", "how do I build?")}, config_for(service), "/work");
  ASSERT_TRUE(memory.ok()) << memory.error();
  EXPECT_EQ(memory->content, "The project builds with ninja.");
  EXPECT_EQ(memory->memory_type, MemoryType::Procedural);
  EXPECT_EQ(memory->importance, 1.0f);
  EXPECT_EQ(memory->metadata.tags, (std::vector<std::string>{"build", "ninja"}));
  EXPECT_EQ(memory->metadata.source, "auto_distill");
  EXPECT_EQ(memory->metadata.workspace_path, "/work");
  // 36 characters is the length of a UUID written with hyphens.
  EXPECT_EQ(memory->id.size(), 36u);
  EXPECT_EQ(memory->created_at, memory->accessed_at);
  EXPECT_EQ(memory->access_count, 0);

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-distill-key");
  auto body = Json::parse(requests[0].body);
  // rfind from position 0 that returns 0 means "starts with". The raw body is compared, so the
  // order of the keys counts as well as their values.
  EXPECT_EQ(requests[0].body.rfind(R"({"max_tokens":500,"messages":[{"content":"Analyze this conversation)", 0), 0u);
  EXPECT_EQ(body["model"], "distiller");
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["temperature"], 0.3);
  // The formatted conversation comes last in the prompt, after the instructions.
  std::string prompt = body["messages"][0]["content"];
  EXPECT_TRUE(prompt.ends_with("- Focus on actionable or memorable insights\n\nConversation:\nUser: how do I build?"));
  EXPECT_NE(prompt.find("\n  \"memory_type\": \"core|episodic|procedural|semantic\",\n"), std::string::npos);
}

TEST(Distill, AnswersAndFailures) {
  struct Case {
    const char* name;
    peers::ScriptedReply reply;
    std::string error;  // empty: distilled with `importance`
    float importance = 0;
  };
  auto completion = [](const std::string& content) { return peers::completion_reply(content); };
  // The upper-case fence shows that only the lower-case form is removed; the rest then fails as
  // JSON. An empty choices list has its own message, while a null content counts as a response
  // that could not be parsed.
  const Case cases[] = {
      {"below zero", completion(answer_json("core", -0.2)), "", 0.0f},
      {"plain JSON", completion(" " + answer_json("semantic", 0.5) + "\n"), "", 0.5f},
      {"a sentence first", completion("Sure! " + answer_json("core", 0.5)), "Failed to parse distill JSON: "},
      {"an unknown kind", completion(answer_json("fact", 0.5)), "Invalid memory type: fact"},
      {"an upper-case fence stays", completion("```JSON\n" + answer_json("core", 0.5) + "```"),
       "Failed to parse distill JSON: "},
      {"status 500", peers::body_reply(500, "boom"), "Distill API error (500 Internal Server Error): boom"},
      {"no choices", peers::body_reply(200, R"({"choices":[]})", "application/json"), "No content in distill response"},
      {"not a completion", peers::body_reply(200, R"({"choices":[{"message":{"content":null}}]})"),
       "Failed to parse distill response: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    // A new responder for each case keeps scripted replies from carrying over to the next one.
    peers::HttpResponder service;
    service.script(c.reply);
    auto memory = distill_conversation({message("user", "q")}, config_for(service), std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(memory.ok()) << c.name << ": " << memory.error();
      EXPECT_EQ(memory->importance, c.importance) << c.name;
      EXPECT_FALSE(memory->metadata.workspace_path.has_value());
    } else {
      ASSERT_FALSE(memory.ok()) << c.name;
      // Only the start is compared, because some of these errors go on with details of the parse
      // failure.
      EXPECT_EQ(memory.error().substr(0, c.error.size()), c.error) << c.name << ": " << memory.error();
    }
  }
}

TEST(Distill, AParseFailureShowsTheCleanedAnswer) {
  peers::HttpResponder service;
  // The error must quote the answer as it was given to the JSON parser, with the fence lines gone.
  service.script(peers::completion_reply("```json\nnot an object\n```"));
  auto memory = distill_conversation({message("user", "q")}, config_for(service), std::nullopt);
  ASSERT_FALSE(memory.ok());
  EXPECT_TRUE(memory.error().ends_with(". Response: not an object")) << memory.error();
}

TEST(Distill, ASlowServiceHitsTheLimit) {
  peers::HttpResponder service;
  peers::ScriptedReply silent;
  silent.fault = peers::Fault::NoAnswer;
  service.script(silent);
  // The last argument is the time limit. The service never answers, so the call can only end by
  // running into it.
  auto memory = distill_conversation({message("user", "q")}, config_for(service), std::nullopt, 200ms);
  ASSERT_FALSE(memory.ok());
  EXPECT_EQ(memory.error().rfind("Distill request failed: ", 0), 0u) << memory.error();
}

// Provides app services with a memory store registered in them, which is where the background task
// finds it. The order of the fields matters: app_ is built from services_, so services_ must be
// declared before it.
class DistillTask : public ::testing::Test {
 protected:
  DistillTask() : services_(std::make_shared<AppServices>()), app_(services_) {
    store_ = FileMemoryStore::create(dir_.path()).value();
    services_->states.manage(std::make_shared<MemoryStoreState>(MemoryStoreState{store_}));
  }

  // The callback keeps a pointer to the fixture and is called from pool tasks, hence the lock.
  // Tests wait for the pool to go idle before they read entries_ without it, and before the
  // fixture is destroyed.
  EngineLog log() {
    return [this](std::string module, std::string text) {
      std::lock_guard lock(mutex_);
      entries_.push_back(module + " " + text);
    };
  }

  TempDir dir_;
  std::shared_ptr<FileMemoryStore> store_;
  std::shared_ptr<AppServices> services_;
  AppHandle app_;
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST_F(DistillTask, StartsFrom50MessagesAndSavesTheMemory) {
  peers::HttpResponder service;
  service.script(peers::completion_reply(answer_json("core", 0.9)));

  // One message below the threshold nothing happens at all: no request and no log line.
  maybe_spawn_distill(app_, chat(49), config_for(service), "/w", log());
  app_.tasks().wait_idle();
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(entries_.empty());

  maybe_spawn_distill(app_, chat(50), config_for(service), "/w", log());
  app_.tasks().wait_idle();
  ASSERT_EQ(service.requests().size(), 1u);
  // The scripted answer has the kind core, so the saved memory shows up in this list.
  auto core = store_->get_core_memories().value();
  ASSERT_EQ(core.size(), 1u);
  EXPECT_EQ(core[0].metadata.workspace_path, "/w");
  ASSERT_EQ(entries_.size(), 2u);
  EXPECT_EQ(entries_[0], "ai:distill starting auto-distill (50 messages)");
  // The dots are added even when the content is short enough to be shown whole, hence four in a
  // row.
  EXPECT_EQ(entries_[1], "ai:distill saved memory " + core[0].id + ": The project builds with ninja....");
}

TEST_F(DistillTask, FailuresGoToStandardErrorWithoutTheKey) {
  peers::HttpResponder service;
  // The reply repeats the key from the config, to show that it is replaced before the error is
  // printed.
  service.script(peers::body_reply(401, "bad key sk-distill-key"));
  // Fifty messages pass the count, but system messages format to an empty text, so the task fails
  // before it sends a request.
  std::vector<ChatMessage> silent(50, message("system", "rules"));

  ::testing::internal::CaptureStderr();
  maybe_spawn_distill(app_, silent, config_for(service), std::nullopt, log());
  // Waiting between the two runs fixes the order of the two error lines. The capture must also
  // stay open until the second task is done.
  app_.tasks().wait_idle();
  maybe_spawn_distill(app_, chat(50), config_for(service), std::nullopt, log());
  app_.tasks().wait_idle();
  std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(errors,
            "[ai:distill] distillation failed: Empty conversation, nothing to distill\n"
            "[ai:distill] distillation failed: Distill API error (401 Unauthorized): bad key [redacted]\n");
  // The one request belongs to the second run. Neither run may leave a memory behind.
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(store_->search("", 10).value().empty());
}

}  // namespace
}  // namespace quirel
