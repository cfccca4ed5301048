// The values of terminal provider variables live in the credential store
// (kind "terminal-provider", id the provider's id, name the variable); the
// settings keep each provider with its values left out. A list read with
// values in clear is used as it is and moves them into the store at the
// first read that reaches the store. A value the store could not give
// travels to the interface marked "unknown" and comes back so marked while
// the user leaves it alone; it is then kept in the store as it is.
#pragma once

#include "framework/credential_store.h"
#include "framework/json.h"

namespace quirel {

// The "terminal_providers" list of the settings object; empty when absent or
// not a list.
Json providers_of(const Json& settings);

inline constexpr const char* kUnknownMark = "unknown";

// The providers with every variable's value filled in from the store (a
// value the file holds in clear is kept); one the store could not give is
// marked unknown, with the value this process last knew or empty.
Json join_provider_values(Json providers, SecretFields& secrets);

// Hands the values the file holds in clear to the store; answers whether
// the store took any (the file is then to be written again).
bool move_clear_values(Json& providers, SecretFields& secrets);

// The providers as the settings file is to keep them: each value handed to
// the store (kept in clear only when the store cannot take it), an unknown
// one left in the store untouched. Variables of `previous` that are gone
// leave the store.
Json split_provider_values(Json providers, const Json& previous, SecretFields& secrets);

}  // namespace quirel
