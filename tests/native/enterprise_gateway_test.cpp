#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "enterprise/gateway_account.h"
#include "enterprise/gateway_client.h"
#include "framework/loopback.h"
#include "peers/gateway.h"
#include "peers/http_responder.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using peers::GatewayStandIn;
using peers::ScriptedReply;
using testing::slurp;
using testing::TempDir;

constexpr const char* kPassword = "fixture-pass-Wq7";

// Puts the whole body into one chunk. One case below asks for application/json; the others keep
// text/plain, even where the body is JSON.
ScriptedReply reply(int status, std::string body, std::string type = "text/plain") {
  ScriptedReply out;
  out.status = status;
  out.headers = {{"Content-Type", type}};
  out.chunks = {std::move(body)};
  return out;
}

class Gateway : public ::testing::Test {
 protected:
  // Each call makes a new store object over the same folder and secrets_, so a session passes from
  // one to the next through what was saved, as between two runs of the program.
  EnterpriseSessionStore store() { return EnterpriseSessionStore(dir_.path(), SecretFields(secrets_, nullptr)); }
  Result<EnterpriseSession> login(std::string password = kPassword, std::optional<std::string> base = std::nullopt,
                                  std::chrono::milliseconds timeout = kGatewayTimeout) {
    auto sessions = store();
    return enterprise_login(sessions, {"ACME", "jane", std::move(password), std::move(base)}, gateway_.base(), timeout);
  }
  std::filesystem::path file() const { return dir_.path() / "enterprise.json"; }
  // Joins method and target, as in "GET /api/team/v1/models", so that one comparison checks the
  // requests, their order and their number.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : gateway_.requests()) out.push_back(request.method + " " + request.target);
    return out;
  }

  TempDir dir_;
  // Shared with the stores that store() makes, so a test can look at the saved token directly.
  std::shared_ptr<MemoryCredentialStore> secrets_ = std::make_shared<MemoryCredentialStore>();
  GatewayStandIn gateway_{{"ACME", "Acme 公司", "jane", "Jane Doe", kPassword}};
};

TEST_F(Gateway, LoginStoresWhatTheGatewayReported) {
  // Two slashes are added to the address; the request paths and the api_base checked below must
  // come out without them.
  auto session = login(kPassword, gateway_.base() + "//");
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/team/employee/login", "GET /api/team/employee/me",
                                               "POST /api/team/employee/tokens", "GET /api/team/v1/models"}));
  auto requests = gateway_.requests();
  // The body is compared as text, so the order of the keys counts too.
  EXPECT_EQ(requests[0].body, std::string(R"({"account":"jane","orgCode":"ACME","password":")") + kPassword + "\"}");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].header("Cookie"), "gw_session=s1");
  EXPECT_EQ(requests[2].body, R"({"name":"Quirel Desktop"})");
  EXPECT_EQ(requests[3].header("Authorization"), "Bearer " + gateway_.issued_tokens().at(0));

  EXPECT_EQ(session->org_code, "ACME");
  EXPECT_EQ(session->org_name, "Acme 公司");
  EXPECT_EQ(session->employee_name, "Jane Doe");
  EXPECT_EQ(session->token, gateway_.issued_tokens().at(0));
  EXPECT_EQ(session->api_base, gateway_.base());
  ASSERT_EQ(session->models.size(), 2u);
  EXPECT_EQ(session->models[1].display_name, "Org Small");
  // The time must be in UTC, with no fraction or one of 3, 6 or 9 digits:
  // "2026-03-01T08:15:02.481516+00:00" passes, while a "Z" at the end or a two-digit fraction does
  // not.
  EXPECT_TRUE(std::regex_match(session->login_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)")))
      << session->login_at;
  // A new store must give back the same session, token included, although the token was put in the
  // credential store.
  EXPECT_EQ(to_json(*store().load_session_from_file()), to_json(*session));
  EXPECT_EQ(secrets_->values().at(kEnterpriseTokenKey), session->token);
}

TEST_F(Gateway, FailuresCarryTheGatewaysStatusAndNeverTheSecrets) {
  struct Case {
    const char* name;
    const char* path;
    ScriptedReply scripted;
    std::string expected;
  };
  // Each case spoils one step and gives the whole error text. Login errors carry status and body,
  // a refused employee request gives a fixed text without the body "no", and a refused token
  // carries the body without the status. A status of 200 does not help when the body has the wrong
  // shape or names the token twice.
  const Case cases[] = {
      {"login refused", "/api/team/employee/login", reply(401, "no such employee"),
       "Login failed (401 Unauthorized): no such employee"},
      {"login refused, empty body", "/api/team/employee/login", reply(401, ""), "Login failed (401 Unauthorized): "},
      {"status without a phrase", "/api/team/employee/login", reply(599, "odd"),
       "Login failed (599 <unknown status code>): odd"},
      {"login reply of another shape", "/api/team/employee/login",
       reply(200, R"({"name":"J","account":"jane","employeeId":7,"orgId":"o"})", "application/json"),
       "Failed to parse login response: error decoding response body"},
      {"employee info refused", "/api/team/employee/me", reply(403, "no"), "Failed to get employee info"},
      {"employee info without org", "/api/team/employee/me", reply(200, R"({"name":"J","account":"jane"})"),
       "Failed to parse employee info: error decoding response body"},
      {"token refused", "/api/team/employee/tokens", reply(500, "quota reached"),
       "Failed to create API token: quota reached"},
      {"token given twice", "/api/team/employee/tokens", reply(200, R"({"token":"a","token":"b"})"),
       "Failed to parse token response: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway_.fail_next(c.path, c.scripted);
    auto session = login();
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error(), c.expected);
    // No login has succeeded so far in this test, so any file or secret found here was left behind
    // by the failed one.
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(secrets_->values().empty());
  }
  auto wrong = login("wrong-password");
  EXPECT_EQ(wrong.error(), "Login failed (401 Unauthorized): invalid organisation code, account or password");
}

TEST_F(Gateway, AFailedModelListStillLogsInWithNoModels) {
  gateway_.fail_next("/api/team/v1/models", reply(500, "down"));
  auto session = login();
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_TRUE(session->models.empty());

  // A model without a display_name makes the list unreadable, which counts like a failed request:
  // the login succeeds and stores no models.
  gateway_.set_models(Json::array({{{"id", "m"}}}));
  session = login();
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_TRUE(session->models.empty());
  EXPECT_TRUE(store().load_session_from_file()->models.empty());
}

TEST_F(Gateway, ASilentGatewayFailsTheStepAtTheLimit) {
  ScriptedReply silent;
  silent.fault = peers::Fault::NoAnswer;
  gateway_.fail_next("/api/team/employee/login", silent);
  auto started = std::chrono::steady_clock::now();
  // The short limit replaces kGatewayTimeout, so the test does not have to sit through the normal
  // wait.
  auto session = login(kPassword, std::nullopt, std::chrono::milliseconds(300));
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(session.ok());
  // rfind from position 0 can match only at the start, so a result of 0 means that the error
  // begins with this text, whatever follows it.
  EXPECT_EQ(session.error().rfind("Login request failed: ", 0), 0u) << session.error();
  EXPECT_NE(session.error().find("timed out"), std::string::npos) << session.error();
  // Only a lower bound is checked, as a busy machine may answer later; the slack allows for a
  // client timer that fires slightly early.
  EXPECT_GE(waited, std::chrono::milliseconds(300) - peers::kClientTimerSlack);
}

TEST_F(Gateway, RedirectsAreFollowedOnlyWithinTheGatewaysOrigin) {
  peers::HttpResponder elsewhere;
  ScriptedReply away = reply(307, "");
  // A second server is another origin even on the same machine. The redirect then counts as the
  // final answer: its 307 is reported and the password goes nowhere else.
  away.headers.emplace_back("Location", elsewhere.url("/api/team/employee/login"));
  gateway_.fail_next("/api/team/employee/login", away);
  auto refused = login();
  EXPECT_EQ(refused.error(), "Login failed (307 Temporary Redirect): ");
  EXPECT_TRUE(elsewhere.requests().empty());

  ScriptedReply here = reply(308, "");
  // A relative Location stays within the gateway's origin, so this one is followed, and 308
  // requires the same method and body again.
  here.headers.emplace_back("Location", "/api/team/employee/login");
  gateway_.fail_next("/api/team/employee/login", here);
  auto session = login();
  ASSERT_TRUE(session.ok()) << session.error();
  auto requests = gateway_.requests();
  // Request 0 is the login that was refused, 1 the one answered with 308 and 2 its repetition. The
  // assertion guards the indexing below.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[1].method + requests[1].target, "POST/api/team/employee/login");
  EXPECT_EQ(requests[2].body, requests[1].body);
}

TEST_F(Gateway, AddressesTheSecretsMustNotTravelTo) {
  struct Case {
    std::string base;
    std::string expected;
  };
  // Names under .invalid never resolve, so these cases could reach no host in any event. The ftp
  // message shows the full request address, with the login path already joined to the base.
  const Case cases[] = {
      {"http://gateway.invalid", "Login request failed: refusing plain http:// to gateway.invalid: the gateway must use https://"},
      {"ftp://gateway.invalid", "Login request failed: the gateway address is not an https:// address: ftp://gateway.invalid/api/team/employee/login"},
  };
  for (const auto& c : cases) {
    auto session = login(kPassword, c.base);
    EXPECT_EQ(session.error(), c.expected);
  }
  auto sessions = store();
  // A base of blanks counts as absent, and the fallback is empty too, so no address is left to
  // try.
  EXPECT_EQ(enterprise_login(sessions, {"ACME", "jane", kPassword, "  "}, "").error(),
            "Login request failed: no enterprise gateway address is set");
}

TEST_F(Gateway, ThePasswordChangeLogsInAgainFirstAndLeavesTheSessionAsItWas) {
  auto sessions = store();
  // Without a session both operations stop before they send a request, which the empty request
  // list confirms.
  EXPECT_EQ(enterprise_change_password(sessions, kPassword, "new-password-1").error(), "No enterprise session");
  EXPECT_EQ(enterprise_refresh_models(sessions).error(), "No enterprise session");
  EXPECT_TRUE(gateway_.requests().empty());

  ASSERT_TRUE(login().ok());
  std::string before = slurp(file());
  size_t sent = gateway_.requests().size();
  EXPECT_EQ(enterprise_change_password(sessions, "wrong-old", "new-password-1").error(), "Current password is incorrect");
  // The old password is checked by a new login. A wrong one costs exactly that one request, and
  // the change itself is never sent.
  EXPECT_EQ(gateway_.requests().size(), sent + 1);

  gateway_.fail_next("/api/team/employee/login", reply(500, "down"));
  // A failed check gives the same text whatever its cause: a 500 from the login step reads like a
  // wrong password.
  EXPECT_EQ(enterprise_change_password(sessions, kPassword, "new-password-1").error(), "Current password is incorrect");

  ASSERT_TRUE(enterprise_change_password(sessions, kPassword, "new-password-1").ok());
  auto requests = gateway_.requests();
  // A successful change ends with two requests: the new login, which supplies the cookie, and then
  // the change that sends it.
  EXPECT_EQ(requests[requests.size() - 2].target, "/api/team/employee/login");
  EXPECT_EQ(requests.back().target, "/api/team/employee/change-password");
  EXPECT_EQ(requests.back().body, std::string(R"({"currentPassword":")") + kPassword + R"(","newPassword":"new-password-1"})");
  EXPECT_TRUE(requests.back().header("Cookie").has_value());
  EXPECT_EQ(gateway_.password(), "new-password-1");
  // The login made for the change must not replace the stored token, models or login_at, so the
  // file stays the same byte for byte.
  EXPECT_EQ(slurp(file()), before);

}

// The gateway's text reaches the user as the gateway wrote it, whatever the
// password: nothing is cut out of it, and the host adds no password to it.
TEST(GatewayMessages, ReadAsTheGatewayWroteThemWhateverThePassword) {
  // "a" and "pass" occur inside "wrong password", and "weak" inside "password too weak", so
  // cutting the password out of a message would leave a visible gap. "hunter2" occurs in none of
  // them.
  const std::string passwords[] = {"a", "pass", "weak", "hunter2"};
  for (const auto& password : passwords) {
    SCOPED_TRACE(password);
    TempDir dir;
    auto secrets = std::make_shared<MemoryCredentialStore>();
    EnterpriseSessionStore sessions(dir.path(), SecretFields(secrets, nullptr));
    GatewayStandIn gateway({"ACME", "Acme", "jane", "Jane Doe", password});
    auto login = [&](const std::string& typed) {
      return enterprise_login(sessions, {"ACME", "jane", typed, std::nullopt}, gateway.base());
    };

    gateway.fail_next("/api/team/employee/login", reply(401, "wrong password"));
    EXPECT_EQ(login(password).error(), "Login failed (401 Unauthorized): wrong password");
    // The added "x" makes a wrong password that still contains the right one.
    EXPECT_EQ(login("x" + password).error(),
              "Login failed (401 Unauthorized): invalid organisation code, account or password");
    ASSERT_TRUE(login(password).ok());
    EXPECT_EQ(enterprise_change_password(sessions, "x" + password, "weak").error(), "Current password is incorrect");
    gateway.fail_next("/api/team/employee/change-password", reply(400, "password too weak"));
    EXPECT_EQ(enterprise_change_password(sessions, password, "weak").error(),
              "Failed to change password: password too weak");
  }
}

TEST(LoopbackHost, IsParsedNeverComparedAsText) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},          {"127.255.3.4", true},   {"[::1]", true},
      {"::1", true},                {"localhost", true},     {"LocalHost", true},
      {"127.attacker.example", false}, {"127.0.0.1.example", false}, {"localhost.example", false},
      {"128.0.0.1", false},         {"10.9.9.9", false},     {"[::ffff:127.0.0.1]", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
}

TEST_F(Gateway, PlainHttpLooksLikeLoopbackOnlyWhenItIs) {
  const std::string refused[] = {"http://127.attacker.example", "http://127.0.0.1.example", "http://localhost.example"};
  for (const auto& base : refused) {
    auto host = base.substr(std::string("http://").size());
    EXPECT_EQ(login(kPassword, base).error(),
              "Login request failed: refusing plain http:// to " + host + ": the gateway must use https://");
  }
  EXPECT_TRUE(gateway_.requests().empty());
  // The same plain http passes for a real loopback address, with or without a port and path, while
  // https passes for any host named here.
  EXPECT_TRUE(check_gateway_transport("http://127.0.0.1:9/api"));
  EXPECT_TRUE(check_gateway_transport("http://[::1]:9"));
  EXPECT_TRUE(check_gateway_transport("https://gateway.example"));
}

TEST_F(Gateway, RefreshReplacesOnlyTheModels) {
  ASSERT_TRUE(login().ok());
  auto sessions = store();
  // The file as login left it. Both failed refreshes, a 500 and a model without display_name, must
  // leave it unchanged.
  std::string before = slurp(file());
  gateway_.fail_next("/api/team/v1/models", reply(500, "down"));
  EXPECT_EQ(enterprise_refresh_models(sessions).error(), "Failed to fetch models");
  gateway_.fail_next("/api/team/v1/models", reply(200, R"({"data":[{"id":"m"}]})"));
  EXPECT_EQ(enterprise_refresh_models(sessions).error(), "Failed to parse models: error decoding response body");
  EXPECT_EQ(slurp(file()), before);

  gateway_.set_models(Json::array({{{"id", "new"}, {"display_name", "New"}}}));
  auto models = enterprise_refresh_models(sessions);
  ASSERT_TRUE(models.ok()) << models.error();
  ASSERT_EQ(models->size(), 1u);
  auto after = store().load_session_from_file();
  EXPECT_EQ(after->models.at(0).id, "new");
  // The new list is saved, but login_at still tells the time of the login, not of the refresh.
  EXPECT_EQ(after->login_at, Json::parse(before)["login_at"]);
}

}  // namespace
}  // namespace quirel
