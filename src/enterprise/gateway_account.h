// Logging in to an organisation's gateway, refreshing its model list and
// changing the password there. Each run uses its own GatewayClient; a failed
// run changes nothing that is stored. Error texts carry the gateway's status
// and message, never the password or the token.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "enterprise/gateway_client.h"
#include "enterprise/session_store.h"
#include "framework/result.h"

namespace quirel {

struct EnterpriseLogin {
  std::string org_code;
  std::string account;
  std::string password;
  std::optional<std::string> api_base;  // none or blank: `default_api_base`
};

// Logs in, has the gateway create a token for this installation, fetches the
// models (a failed list is an empty one) and saves the session. `timeout`
// bounds each request.
Result<EnterpriseSession> enterprise_login(EnterpriseSessionStore& store, const EnterpriseLogin& login,
                                           std::string_view default_api_base,
                                           std::chrono::milliseconds timeout = kGatewayTimeout);

// Fetches the model list again and saves it into the session.
Result<std::vector<EnterpriseModel>> enterprise_refresh_models(EnterpriseSessionStore& store);

// Logs in again with the old password, then changes it; the session stays as
// it was.
Status enterprise_change_password(EnterpriseSessionStore& store, std::string_view old_password,
                                  std::string_view new_password);

}  // namespace quirel
