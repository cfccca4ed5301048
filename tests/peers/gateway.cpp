/*
 * Plays the gateway's server side with state that lasts between requests: login adds a cookie, a
 * cookie allows creating a token, and a token opens the model list and chat. HttpResponder calls
 * answer() on its connection threads, while the test thread uses the public methods, so one mutex
 * guards the employee, models, scripted replies, cookies and tokens. A scripted reply for a path
 * is looked up before anything else and is used up by one request.
 */
#include "peers/gateway.h"

#include <algorithm>

#include "peers/chat_service.h"

namespace quirel::peers {

namespace {

ScriptedReply json_reply(int status, const Json& body, HttpHeaders headers = {}) {
  ScriptedReply reply = body_reply(status, body.dump(), "application/json");
  // Appended after the Content-Type that body_reply has set, so both are sent.
  for (auto& header : headers) reply.headers.push_back(std::move(header));
  return reply;
}

ScriptedReply text_reply(int status, std::string text) { return body_reply(status, std::move(text)); }

std::optional<Json> body_json(const RecordedRequest& request) {
  try {
    return Json::parse(request.body);
  } catch (const Json::exception&) {
    // Unreadable JSON is not an error here: answer() goes on with an empty object, whose fields
    // all read as empty strings.
    return std::nullopt;
  }
}

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them apart.
std::string field(const Json& json, const char* key) {
  auto found = json.find(key);
  return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool has(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

GatewayStandIn::GatewayStandIn(GatewayEmployee employee)
    : employee_(std::move(employee)),
      models_(Json::array({{{"id", "org-large"}, {"display_name", "Org Large"}},
                           {{"id", "org-small"}, {"display_name", "Org Small"}}})) {
  // The handler captures this and runs on the responder's threads. server_ is the last member
  // declared, so it is destroyed first and joins those threads while the mutex and the lists they
  // use still exist. Keep it last.
  server_.route([this](const RecordedRequest& request) { return answer(request); });
}

void GatewayStandIn::fail_next(std::string path, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  // Several replies may wait under one path; each request to it removes one.
  scripted_.emplace(std::move(path), std::move(reply));
}

void GatewayStandIn::set_models(Json data) {
  std::lock_guard lock(mutex_);
  models_ = std::move(data);
}

std::string GatewayStandIn::password() const {
  std::lock_guard lock(mutex_);
  return employee_.password;
}

std::vector<std::string> GatewayStandIn::issued_tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

std::optional<ScriptedReply> GatewayStandIn::answer(const RecordedRequest& request) {
  // Held for the whole answer, so concurrent requests see each other's changes complete. The mutex
  // is not recursive: calling password() or issued_tokens() from here would deadlock.
  std::lock_guard lock(mutex_);
  // "/api/team/v1/models?limit=5" becomes "/api/team/v1/models"; without a question mark find
  // gives npos and the whole target is kept.
  std::string path = request.target.substr(0, request.target.find('?'));
  if (auto scripted = scripted_.find(path); scripted != scripted_.end()) {
    ScriptedReply reply = std::move(scripted->second);
    scripted_.erase(scripted);
    return reply;
  }
  std::string cookie = request.header("Cookie").value_or("");
  // The entire Cookie header must equal an issued "gw_session=sN", so a request carrying a second
  // cookie beside it counts as not signed in.
  bool signed_in = has(cookies_, cookie);
  std::string bearer = request.header("Authorization").value_or("");
  // substr(7) drops "Bearer " and is reached only once that prefix is confirmed, so a shorter
  // header cannot make it throw.
  bool authorised = bearer.starts_with("Bearer ") && has(tokens_, bearer.substr(7));
  auto body = body_json(request).value_or(Json::object());

  if (request.method == "POST" && path == "/api/team/employee/login") {
    if (field(body, "orgCode") != employee_.org_code || field(body, "account") != employee_.account ||
        field(body, "password") != employee_.password) {
      return text_reply(401, "invalid organisation code, account or password");
    }
    // Numbered by list size: the first login gets s1, the second s2. Nothing is removed from the
    // list, so earlier sessions stay valid.
    cookies_.push_back("gw_session=s" + std::to_string(cookies_.size() + 1));
    // The attributes are added only for sending; the stored value stays the bare name=value pair
    // that a client sends back.
    return json_reply(200,
                      {{"name", employee_.name}, {"account", employee_.account}, {"employeeId", "e-1"}, {"orgId", "o-1"}},
                      {{"Set-Cookie", cookies_.back() + "; Path=/; HttpOnly"}});
  }
  if (request.method == "GET" && path == "/api/team/employee/me") {
    if (!signed_in) return text_reply(401, "not signed in");
    return json_reply(200, {{"name", employee_.name},
                            {"account", employee_.account},
                            {"org", {{"name", employee_.org_name}, {"code", employee_.org_code}}}});
  }
  if (request.method == "POST" && path == "/api/team/employee/tokens") {
    if (!signed_in) return text_reply(401, "not signed in");
    // The port keeps tokens of two gateways running side by side distinct, even when both are each
    // one's first.
    tokens_.push_back("gw-token-" + std::to_string(tokens_.size() + 1) + "-" + std::to_string(server_.port()));
    return json_reply(200, {{"token", tokens_.back()}, {"name", field(body, "name")}});
  }
  if (request.method == "POST" && path == "/api/team/employee/change-password") {
    if (!signed_in) return text_reply(401, "not signed in");
    if (field(body, "currentPassword") != employee_.password) return text_reply(400, "current password is wrong");
    // From here login needs the new password, while cookies and tokens already issued keep
    // working.
    employee_.password = field(body, "newPassword");
    return json_reply(200, {{"ok", true}});
  }
  if (request.method == "GET" && path == "/api/team/v1/models") {
    if (!authorised) return text_reply(401, "no valid token");
    return json_reply(200, {{"object", "list"}, {"data", models_}});
  }
  if (request.method == "POST" && path == "/api/team/v1/chat/completions") {
    if (!authorised) return text_reply(401, "no valid token");
    // The whole stream, two deltas and the [DONE] event, travels as a single HTTP chunk. Echoing
    // the model name lets a test see which model was asked for.
    return streamed_reply({sse_answer({"Answer from ", field(body, "model")})});
  }
  // Also the answer to a known path with the wrong method. As every request gets a reply here, the
  // responder's own script queue is not consulted.
  return text_reply(404, "no such path");
}

}  // namespace quirel::peers
