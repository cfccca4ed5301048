// An organisation's AI gateway on 127.0.0.1: employees log in with their
// organisation code, account and password and get a session cookie; with it
// they read their employee record, create tokens and change the password;
// with a token they list the models and stream chat completions. Any path
// can be given a scripted reply for its next request instead.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "peers/http_responder.h"

namespace quirel::peers {

struct GatewayEmployee {
  std::string org_code;
  std::string org_name;
  std::string account;
  std::string name;
  std::string password;
};

class GatewayStandIn {
 public:
  explicit GatewayStandIn(GatewayEmployee employee);

  // "http://127.0.0.1:{port}"
  std::string base() const { return server_.url(); }
  HttpResponder& server() { return server_; }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

  // The next request to `path` (without the query) gets `reply`.
  void fail_next(std::string path, ScriptedReply reply);
  // The models' "data" array; two models unless changed.
  void set_models(Json data);
  std::string password() const;
  std::vector<std::string> issued_tokens() const;

 private:
  std::optional<ScriptedReply> answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  GatewayEmployee employee_;
  Json models_;
  std::multimap<std::string, ScriptedReply> scripted_;
  std::vector<std::string> cookies_;
  std::vector<std::string> tokens_;
  HttpResponder server_;
};

}  // namespace quirel::peers
