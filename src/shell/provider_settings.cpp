/*
 * Both functions work inside update_settings, so reading the old list and writing the new one
 * happen under one lock.
 */
#include "shell/provider_settings.h"

#include "shell/settings.h"
#include "terminal/provider_secrets.h"

namespace quirel {

Json load_terminal_providers(SecretFields& secrets) {
  Json providers;
  (void)update_settings([&](Json& settings) {
    providers = providers_of(settings);
    if (!move_clear_values(providers, secrets)) return false;
    settings["terminal_providers"] = providers;
    return true;
  });
  // Joined after the update, so this copy is not what gets written; a failed rewrite still returns
  // the list.
  return join_provider_values(std::move(providers), secrets);
}

Status save_terminal_providers(Json providers, SecretFields& secrets) {
  return update_settings([&](Json& settings) {
    settings["terminal_providers"] = split_provider_values(std::move(providers), providers_of(settings), secrets);
    return true;
  });
}

}  // namespace quirel
