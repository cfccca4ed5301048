/*
 * Wraps the shared store in a new SecretFields for each call, turning its reports into debug-log
 * warnings.
 */
#include "shell/credentials.h"

#include <string>

#include "shell/debug_log.h"

namespace quirel {

SecretFields secret_fields(const AppHandle& app) {
  return SecretFields(app.state<CredentialStoreState>().store, [](std::string_view text) {
    debug_log().push("warn", "credential_store", std::string(text));
  });
}

}  // namespace quirel
