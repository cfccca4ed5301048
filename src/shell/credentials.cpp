#include "shell/credentials.h"

#include <string>

#include "shell/debug_log.h"

namespace quirel {

SecretFields secret_fields(std::shared_ptr<CredentialStore> store) {
  return SecretFields(std::move(store), [](std::string_view text) {
    debug_log().push("warn", "credential_store", std::string(text));
  });
}

SecretFields secret_fields(const AppHandle& app) { return secret_fields(app.state<CredentialStoreState>().store); }

}  // namespace quirel
