/*
 * Checks the connection test of the settings dialog against a scripted HTTP service on this
 * machine. Most cases go through the command dispatcher, so argument errors are covered too. They
 * look at the request the service received and at the text the user gets for a success, a refusal
 * by the service, a failed connection or a silent one.
 */
#include "ai/connection_test.h"

#include <gtest/gtest.h>

#include "peers/chat_service.h"
#include "peers/http_responder.h"
#include "shell/command_table.h"
#include "shell/commands/ai_config_commands.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;

// The system prompt and the larger max_tokens are there to show that the test request does not
// carry them.
Json config_json(const std::string& api_url, const std::string& key = "sk-test-key") {
  return Json{{"api_url", api_url}, {"api_key", key}, {"model", "tiny-model"}, {"temperature", 0.7},
              {"max_tokens", 4096}, {"system_prompt", "secret prompt"}};
}

// Calls ai_test_connection through the dispatcher, as the settings dialog does.
Result<OrderedJson> dispatch_test(const Json& config) {
  CommandTable table;
  register_ai_config_commands(table);
  AppHandle app(std::make_shared<AppServices>());
  std::optional<Result<OrderedJson>> answer;
  bool known = command_dispatcher(table, app, "ai_test_connection", Args("ai_test_connection", Json{{"config", config}}),
                                  [&](CommandResult result) { answer = std::move(result); });
  // The callback may run on a task and writes to a local variable, so the answer is read only
  // after the tasks are idle.
  app.tasks().wait_idle();
  EXPECT_TRUE(known);
  return answer.value_or(fail("no answer"));
}

TEST(AiTestConnection, SendsOneTinyRequestAndAnswersSuccessForAny2xx) {
  peers::HttpResponder service;
  // The body is deliberately not JSON: with status 200 it must not matter.
  service.script(peers::body_reply(200, "not json at all"));

  // The extra slashes must vanish, so that "/v1///" leads to "/v1/chat/completions".
  auto answer = dispatch_test(config_json(service.url("/v1///")));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "Connection successful (tiny-model)");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test-key");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The limit is 16 and not the configured 4096, and neither temperature nor system prompt is
  // sent.
  EXPECT_EQ(requests[0].body, R"({"max_tokens":16,"messages":[{"content":"Hi","role":"user"}],"model":"tiny-model"})");
}

TEST(AiTestConnection, Failures) {
  peers::HttpResponder service;
  service.script(peers::body_reply(401, R"({"error":"invalid key"})", "application/json"));
  auto unauthorized = dispatch_test(config_json(service.url("/v1")));
  ASSERT_FALSE(unauthorized.ok());
  EXPECT_EQ(unauthorized.error(), R"(Request failed (401 Unauthorized): {"error":"invalid key"})");

  auto refused = dispatch_test(config_json("http://127.0.0.1:" + std::to_string(peers::refused_port())));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("Connection failed: ", 0), 0u) << refused.error();

  auto bad_args = dispatch_test(Json{{"api_url", "x"}});
  ASSERT_FALSE(bad_args.ok());
  EXPECT_EQ(bad_args.error(), "invalid args `config` for command `ai_test_connection`: missing field `api_key`");
}

TEST(AiTestConnection, AKeyEchoedByTheServiceIsMasked) {
  peers::HttpResponder service;
  // The service quotes the key in its reply, and the error shown must keep the rest of that text.
  service.script(peers::body_reply(403, "Incorrect API key provided: sk-test-key"));
  auto answer = dispatch_test(config_json(service.url("/v1")));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Request failed (403 Forbidden): Incorrect API key provided: [redacted]");
}

TEST(AiTestConnection, ASilentServiceFailsAtTheLimit) {
  peers::HttpResponder service;
  peers::ScriptedReply silent;
  silent.fault = peers::Fault::NoAnswer;
  service.script(silent);
  AiConfig config = read_json_as<AiConfig>(config_json(service.url("/v1"))).value();

  // Called directly, because the time limit is a parameter here and not part of the command's
  // arguments.
  auto answer = ai_test_connection(config, 200ms);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("Connection failed: ", 0), 0u);
  EXPECT_NE(answer.error().find("timed out"), std::string::npos) << answer.error();
}

}  // namespace
}  // namespace quirel
