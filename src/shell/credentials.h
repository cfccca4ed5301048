// The process's one credential store, shared by every file that holds
// secrets, so that its unavailability reaches the debug log only once.
#pragma once

#include <memory>

#include "framework/app_handle.h"
#include "framework/credential_store.h"

namespace quirel {

struct CredentialStoreState {
  std::shared_ptr<CredentialStore> store;
};

// The file rule over the shared store, telling the debug log when the store
// cannot be used.
SecretFields secret_fields(const AppHandle& app);

}  // namespace quirel
