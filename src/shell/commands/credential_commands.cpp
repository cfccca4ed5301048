/*
 * Asks the credential store whether it holds deferred values and answers with the fixed waiting
 * text or null, changing nothing itself.
 */
#include "shell/commands/credential_commands.h"

#include "shell/credentials.h"

namespace quirel {

void register_credential_commands(CommandTable& table) {
  table.sync("credentials_waiting", [](Args&, const AppHandle& app) -> CommandResult {
    auto& store = *app.state<CredentialStoreState>().store;
    return store.has_deferred_values() ? OrderedJson(std::string(kSecretsWaitText)) : OrderedJson(nullptr);
  });
}

}  // namespace quirel
