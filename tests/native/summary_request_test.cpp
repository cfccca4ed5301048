/*
 * Sends summary requests to a scripted local HTTP service and checks both what goes over the wire
 * and what the caller gets back. Trouble with the service gives a null answer, while arguments
 * that cannot be read give an error. Most tests go through the command dispatcher; the time limit
 * is tested on request_summary itself. The service must have its reply scripted before the call is
 * made.
 */
#include "ai/summary_request.h"

#include <gtest/gtest.h>

#include "peers/chat_service.h"
#include "peers/http_responder.h"
#include "shell/command_table.h"
#include "shell/commands/summary_commands.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;

// Temperature and max_tokens differ on purpose from the 0.3 and 800 expected in the request, so a
// body built from these settings would be noticed.
Json config_json(const std::string& api_url) {
  return Json{{"api_url", api_url}, {"api_key", "sk-summary"}, {"model", "tiny-model"},
              {"temperature", 0.9}, {"max_tokens", 4096}};
}

const Json kMessages = Json::array({Json{{"role", "system"}, {"content", "Summarize."}},
                                    Json{{"role", "user"}, {"content", "[user]: hello"}}});

// Calls ai_summarize through the dispatcher, as the chat panel does.
Result<OrderedJson> dispatch_summarize(Json args) {
  CommandTable table;
  register_summary_commands(table);
  AppHandle app(std::make_shared<AppServices>());
  // Stays empty if the command never answers, which the last line turns into an error of its own.
  std::optional<Result<OrderedJson>> answer;
  bool known = command_dispatcher(table, app, "ai_summarize", Args("ai_summarize", std::move(args)),
                                  [&](CommandResult result) { answer = std::move(result); });
  // The answer may come from a background task that writes to the local above, so the tasks must
  // finish before it is read or goes out of scope.
  app.tasks().wait_idle();
  EXPECT_TRUE(known);
  return answer.value_or(fail("no answer"));
}

TEST(AiSummarize, PostsTheSummaryBodyToTheConfiguredServiceAndAnswersTheText) {
  peers::HttpResponder service;
  service.script(peers::completion_reply("- the user said hello"));

  // The address ends in a slash, and the expected target "/v1/chat/completions" shows that it is
  // not doubled.
  auto answer = dispatch_summarize(
      Json{{"config", config_json(service.url("/v1/"))}, {"messages", kMessages}, {"maxTokens", 800}, {"timeoutMs", 10000}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "- the user said hello");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-summary");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Compared as text, so the order of the keys is fixed too. The 800 comes from the maxTokens
  // argument and not from the config.
  EXPECT_EQ(requests[0].body,
            R"({"model":"tiny-model","messages":[{"role":"system","content":"Summarize."},)"
            R"({"role":"user","content":"[user]: hello"}],"temperature":0.3,"max_tokens":800})");
}

TEST(AiSummarize, EveryFailureAnswersNull) {
  struct Case {
    const char* what;
    peers::ScriptedReply reply;
  };
  peers::ScriptedReply reset;
  reset.fault = peers::Fault::ResetAtOnce;
  // The reply with status 500 carries a usable body, so the status alone must rule it out. An
  // empty answer text also becomes null and not an empty string.
  const Case cases[] = {
      {"empty answer text", peers::completion_reply("")},
      {"status outside 2xx", peers::body_reply(500, R"({"choices":[{"message":{"content":"x"}}]})")},
      {"body not JSON", peers::body_reply(200, "<html>busy</html>")},
      {"no choices", peers::body_reply(200, R"({"choices":[]})", "application/json")},
      {"content not text", peers::body_reply(200, R"({"choices":[{"message":{"content":null}}]})", "application/json")},
      {"connection reset", reset},
  };
  for (const auto& test : cases) {
    peers::HttpResponder service;
    // A new service for each case, so no reply or connection is left over from the one before.
    service.script(test.reply);
    // Leaves out timeoutMs, which shows that it is optional.
    auto answer = dispatch_summarize(
        Json{{"config", config_json(service.url("/v1"))}, {"messages", kMessages}, {"maxTokens", 512}});
    ASSERT_TRUE(answer.ok()) << test.what << ": " << answer.error();
    EXPECT_TRUE(answer->is_null()) << test.what << ": " << answer->dump();
  }

  // Nothing accepts connections on this port, so the failure comes before any HTTP exchange.
  auto refused = dispatch_summarize(Json{{"config", config_json("http://127.0.0.1:" + std::to_string(peers::refused_port()))},
                                         {"messages", kMessages},
                                         {"maxTokens", 512}});
  ASSERT_TRUE(refused.ok());
  EXPECT_TRUE(refused->is_null());
}

TEST(AiSummarize, ASilentServiceIsAbandonedAtTheLimit) {
  peers::HttpResponder service;
  peers::ScriptedReply silent;
  silent.fault = peers::Fault::NoAnswer;
  service.script(silent);
  AiConfig config = read_json_as<AiConfig>(config_json(service.url("/v1"))).value();

  auto started = std::chrono::steady_clock::now();
  // Called directly with a limit of 300 ms; an empty optional is what the command passes on as
  // null.
  auto summary = request_summary(config, {ChatMessage{"user", "hi", {}, {}}}, 800, 300ms);
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(summary.has_value());
  // The client's timer may fire slightly early, hence the slack in the lower bound.
  EXPECT_GE(waited, 300ms - peers::kClientTimerSlack);
  EXPECT_LT(waited, 15s);  // the service never answers: the limit ended it
}

TEST(AiSummarize, RefusesArgumentsThatDoNotRead) {
  // The message has no role, so reading the arguments fails and the caller gets an error naming
  // the field, not the null of a failed request.
  auto answer = dispatch_summarize(Json{{"config", config_json("http://127.0.0.1:1")}, {"messages", Json::array({Json{{"content", "x"}}})},
                                        {"maxTokens", 512}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "invalid args `messages` for command `ai_summarize`: missing field `role`");
}

}  // namespace
}  // namespace quirel
