/*
 * Moves the values of provider variables between a provider list and the credential store.
 * Joining, moving and splitting share one walk, which builds each key from the provider's id and
 * the variable's name, so a value is read back under the key it was stored with. The settings file
 * itself is not touched here; the caller loads and saves it.
 */
#include "terminal/provider_secrets.h"

#include <set>
#include <string>

namespace quirel {

namespace {

constexpr const char* kKind = "terminal-provider";

std::string text_field(const Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Calls `visit(key, variable)` for every well-formed variable of every
// provider; other entries are left as they are.
template <class Visit>
void each_variable(Json& providers, Visit visit) {
  for (auto& provider : providers) {
    if (!provider.is_object()) continue;
    std::string id = text_field(provider, "id");
    auto vars = provider.find("envVars");
    if (vars == provider.end() || !vars->is_array()) continue;
    for (auto& variable : *vars) {
      if (!variable.is_object()) continue;
      visit(SecretKey{kKind, id, text_field(variable, "key")}, variable);
    }
  }
}

}  // namespace

Json providers_of(const Json& settings) {
  if (!settings.is_object()) return Json::array();
  auto found = settings.find("terminal_providers");
  return found != settings.end() && found->is_array() ? *found : Json::array();
}

Json join_provider_values(Json providers, SecretFields& secrets) {
  each_variable(providers, [&](const SecretKey& key, Json& variable) {
    auto read = secrets.read(key, text_field(variable, "value"));
    variable["value"] = std::move(read.value);
    if (!read.known) variable[kUnknownMark] = true;
  });
  return providers;
}

bool move_clear_values(Json& providers, SecretFields& secrets) {
  bool moved = false;
  each_variable(providers, [&](const SecretKey& key, Json& variable) {
    std::string value = text_field(variable, "value");
    // An empty value has nothing in clear to move and may stand for one already in the store.
    if (value.empty()) return;
    variable["value"] = secrets.split(key, value);
    // split answers the text the file is to keep, so an empty answer means that the store took the
    // value.
    moved = moved || variable["value"].get<std::string>().empty();
  });
  return moved;
}

Json split_provider_values(Json providers, const Json& previous, SecretFields& secrets) {
  std::set<SecretKey> kept;
  each_variable(providers, [&](const SecretKey& key, Json& variable) {
    bool unknown = variable.contains(kUnknownMark) && variable[kUnknownMark] == true;
    // The mark is for the interface only and must not reach the settings file.
    variable.erase(kUnknownMark);
    variable["value"] = unknown ? std::string() : secrets.split(key, text_field(variable, "value"));
    // Unknown variables are kept as well; otherwise the loop below would remove the very secrets
    // that could not be read.
    kept.insert(key);
  });
  Json earlier = previous;
  // A variable renamed from A to B was stored under B above, and its old key A is forgotten here.
  each_variable(earlier, [&](const SecretKey& key, Json&) {
    if (!kept.count(key)) secrets.forget(key);
  });
  return providers;
}

}  // namespace quirel
