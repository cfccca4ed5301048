#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>

#include "chat_test_support.h"
#include "framework/files.h"
#include "framework/process.h"
#include "peers/chat_service.h"
#include "peers/gateway.h"
#include "shell/command_table.h"
#include "shell/commands/chat_commands.h"
#include "shell/commands/enterprise_commands.h"
#include "shell/settings.h"

namespace quirel {
namespace {

using testing::ChatApp;
using testing::TempDir;

// The commands as the interface calls them, with the data folder in a
// private HOME and the gateway's address as the installation's default.
class EnterpriseCommands : public ::testing::Test {
 protected:
  EnterpriseCommands() {
    // The value is copied into a string before setenv replaces it, since the pointer from getenv
    // need not stay valid after that call.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    register_enterprise_commands(table_);
    register_chat_commands(table_);
    // Must come after HOME is redirected, so that the write lands in the temporary folder. The
    // login test expects api_base without the slash added here.
    EXPECT_TRUE(save_settings(Json{{"enterprise_api_base", gateway_.base() + "/"}}).ok());
  }
  ~EnterpriseCommands() override {
    // Tasks finish before HOME changes back, so none of them can look up the data folder in the
    // real home.
    chat_.app().tasks().wait_idle();
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
  }

  // Turns the callback-style dispatcher into a blocking call: the callback fulfils the promise and
  // get() waits for it. The callback shares ownership of the promise, which keeps it alive for as
  // long as an answer may come.
  CommandResult call(const std::string& name, const Json& args = Json::object()) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    EXPECT_TRUE(command_dispatcher(table_, chat_.app(), name, Args(name, args),
                                   [promise](CommandResult result) { promise->set_value(std::move(result)); }));
    auto result = answer.get();
    // Waiting for the tasks as well lets a test read events and recorded requests as soon as
    // call() returns.
    chat_.app().tasks().wait_idle();
    return result;
  }
  // The config names the user's own service and key whatever the model, so a request that reaches
  // the gateway shows that the session, not the config, chose the route.
  Json chat_turn(const std::string& model) {
    Json config{{"api_url", service_.url("/v1")}, {"api_key", "sk-own"}, {"model", model},
                {"temperature", 0.5},             {"max_tokens", 256}};
    Json messages = Json::array({{{"role", "system"}, {"content", "Be brief."}}, {{"role", "user"}, {"content", "Hi"}}});
    return Json{{"sessionId", "s1"}, {"messages", messages}, {"config", config}, {"cwd", ""}};
  }

  // Declared first and so destroyed last, after the app and both servers that may use the folder.
  TempDir home_;
  std::optional<std::string> saved_home_;
  ChatApp chat_;
  CommandTable table_;
  peers::GatewayStandIn gateway_{{"ACME", "Acme", "jane", "Jane Doe", "fixture-pass-Wq7"}};
  peers::HttpResponder service_;
};

TEST_F(EnterpriseCommands, LoginLoadRefreshAndLogoutAnswerTheSessionsJsonForm) {
  // Having no session is not an error: load answers JSON null, and so does logout, even the second
  // time in a row.
  EXPECT_EQ(call("enterprise_load").value(), OrderedJson(nullptr));
  auto login = call("enterprise_login", {{"orgCode", "ACME"}, {"account", "jane"}, {"password", "fixture-pass-Wq7"}});
  ASSERT_TRUE(login.ok()) << login.error();
  std::vector<std::string> keys;
  // Keys are collected in iteration order, so the comparison fixes their order as well as their
  // names.
  for (const auto& item : login->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"org_code", "org_name", "account", "employee_name", "token", "api_base",
                                            "models", "login_at"}));
  EXPECT_EQ((*login)["api_base"], gateway_.base());
  EXPECT_EQ(call("enterprise_load").value(), *login);

  auto models = call("enterprise_refresh_models");
  ASSERT_TRUE(models.ok()) << models.error();
  EXPECT_EQ(models->dump(), (*login)["models"].dump());

  EXPECT_EQ(call("enterprise_change_password", {{"oldPassword", "nope"}, {"newPassword", "12345678"}}).error(),
            "Current password is incorrect");
  EXPECT_EQ(call("enterprise_logout").value(), OrderedJson(nullptr));
  EXPECT_EQ(call("enterprise_load").value(), OrderedJson(nullptr));
  EXPECT_EQ(call("enterprise_logout").value(), OrderedJson(nullptr));
}

// A token the gateway no longer takes: the turn fails with a hint to log in
// again rather than the gateway's raw answer.
TEST_F(EnterpriseCommands, ARejectedTokenAsksForANewLogin) {
  ASSERT_TRUE(call("enterprise_login", {{"orgCode", "ACME"}, {"account", "jane"}, {"password", "fixture-pass-Wq7"}}).ok());
  peers::ScriptedReply rejected;
  rejected.status = 401;
  rejected.chunks = {R"({"error":{"message":"token expired","code":"raw-gateway-json"}})"};
  gateway_.fail_next("/api/team/v1/chat/completions", rejected);
  (void)call("ai_chat", chat_turn("org-large"));
  auto stream = chat_.events().stream();
  // Events are pairs of name and text. The failure is read from the first error event, because the
  // result of the call itself is dropped.
  auto said = std::find_if(stream.begin(), stream.end(), [](const auto& event) { return event.first == "error"; });
  ASSERT_NE(said, stream.end());
  EXPECT_NE(said->second.find("log out and log in again"), std::string::npos) << said->second;
  EXPECT_EQ(said->second.find("raw-gateway-json"), std::string::npos) << said->second;
}

TEST_F(EnterpriseCommands, ChatTurnsGoThroughTheGatewayWhileASessionExists) {
  ASSERT_TRUE(call("enterprise_login", {{"orgCode", "ACME"}, {"account", "jane"}, {"password", "fixture-pass-Wq7"}}).ok());
  auto turn = call("ai_chat", chat_turn("org-large"));
  ASSERT_TRUE(turn.ok()) << turn.error();
  // The login sent requests to the same gateway, so the chat turn is the newest one, not the
  // first.
  auto sent = gateway_.requests().back();
  EXPECT_EQ(sent.target, "/api/team/v1/chat/completions");
  // The token issued at login must be sent here, not the sk-own key that the config carries.
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + gateway_.issued_tokens().back());
  EXPECT_EQ(Json::parse(sent.body)["model"], "org-large");
  EXPECT_TRUE(service_.requests().empty());
  auto stream = chat_.events().stream();
  EXPECT_NE(std::find(stream.begin(), stream.end(), std::pair<std::string, std::string>{"delta", "Answer from org-large"}),
            stream.end());

  ASSERT_TRUE(call("enterprise_logout").ok());
  service_.script(peers::streamed_reply({peers::sse_answer({"own service"})}));
  ASSERT_TRUE(call("ai_chat", chat_turn("own-model")).ok());
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].target, "/v1/chat/completions");
  EXPECT_EQ(service_.requests()[0].header("Authorization"), "Bearer sk-own");
}

}  // namespace
}  // namespace quirel

namespace quirel {
namespace {

// A hand-written session whose gateway is plain http to another host: the
// chat turn is refused before anything is sent. Run in a network namespace
// of its own, so that a fault could reach no real address.
TEST(EnterpriseChatRoute, RefusesAPlainHttpGatewayOffThisMachine) {
  // A user namespace of its own as well, so that no privilege is needed.
  const std::vector<std::string> offline{"--map-current-user", "--net"};
  // Runs "true" under the same options first, so a machine that cannot make the namespaces is told
  // apart from a wrong answer by the program.
  auto probe = offline;
  probe.push_back("true");
  ASSERT_TRUE(run_process({"unshare", probe}).value_or(ProcessOutput{}).status.success())
      << "unshare cannot make a network namespace here";
  TempDir home;
  auto folder = home.path() / ".local/share/quirel";
  std::filesystem::create_directories(folder);
  // The token stands in the file itself, which the session store accepts when the credential store
  // has none.
  ASSERT_TRUE(write_file_atomic(folder / "enterprise.json",
                                R"({"org_code":"o","org_name":"Org","account":"a","employee_name":"E","token":"tok",)"
                                R"("api_base":"http://10.9.9.9","models":[],"login_at":"2026-01-01T00:00:00+00:00"})"));
  Json chat{{"cmd", "ai_chat"},
            {"args",
             {{"sessionId", "s"},
              {"messages", Json::array({{{"role", "user"}, {"content", "hi"}}})},
              {"config", {{"api_url", "http://127.0.0.1:9"}, {"api_key", ""}, {"model", "m"}, {"temperature", 0.5},
                          {"max_tokens", 10}}}}}};
  auto command = offline;
  command.push_back(QUIREL_DISPATCH_BIN);
  auto run = run_process({"unshare", command, {}, {{"HOME", home.path().string()}}},
                         {StdinSource::input, dump_compact(chat) + "\n", std::chrono::seconds(20)});
  ASSERT_TRUE(run.ok()) << run.error();
  // Compared byte for byte, closing newline included: one line of JSON goes in and one comes out.
  EXPECT_EQ(run->stdout_bytes,
            R"({"err":"refusing plain http:// to 10.9.9.9: the gateway must use https://"})"
            "\n");
}

}  // namespace
}  // namespace quirel
