// The user's Ed25519 key pair for a code-hosting service: the one in
// HOME/.ssh when both halves are there, otherwise a new one made by
// ssh-keygen without a passphrase.
#pragma once

#include <optional>
#include <string>

#include "framework/result.h"

namespace quirel {

// The public key's text exactly as its file holds it. `home` is the value
// of HOME (home_from_environment in framework/home.h). A .ssh folder made here is
// 0700; an existing private key is never replaced.
Result<std::string> setup_ssh_key(const std::optional<std::string>& home, const std::string& email);

}  // namespace quirel
