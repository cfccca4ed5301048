// The terminal providers in settings.json, with their values joined from and
// split into the credential store, through the settings' one writer.
#pragma once

#include "framework/credential_store.h"
#include "framework/json.h"

namespace quirel {

// The list with its values; values found in clear are moved into the store
// on the way (and the file rewritten without them) when the store takes them.
Json load_terminal_providers(SecretFields& secrets);

// Replaces "terminal_providers" and keeps every other key as it is on disk.
Status save_terminal_providers(Json providers, SecretFields& secrets);

}  // namespace quirel
