// Provider values between the settings file and the credential store.
#include <gtest/gtest.h>

#include "terminal/provider_secrets.h"

namespace quirel {
namespace {

// The fields besides envVars are there to show that a split leaves them alone.
Json provider(const std::string& id, Json vars) {
  return Json{{"id", id}, {"name", "P " + id}, {"envVars", std::move(vars)}, {"isDefault", false}};
}
Json var(const std::string& key, const std::string& value) { return Json{{"key", key}, {"value", value}}; }
using Stored = std::vector<std::vector<std::string>>;  // kind, id, name, value

Stored stored(const MemoryCredentialStore& store) {
  Stored rows;
  for (const auto& [key, value] : store.values()) rows.push_back({key.kind, key.id, key.name, value});
  return rows;
}

// Follows one set of providers through its life: read in clear, saved, read back, then edited and
// saved again.
TEST(ProviderSecrets, SavingMovesValuesIntoTheStoreAndReadingJoinsThem) {
  auto store = std::make_shared<MemoryCredentialStore>();
  std::vector<std::string> notices;
  SecretFields secrets(store, [&](std::string_view text) { notices.emplace_back(text); });
  // An older file with its values in clear.
  Json settings = {{"theme", "dark"},
                   {"terminal_providers", Json::array({provider("a", Json::array({var("TOKEN", "t0p"), var("EMPTY", "")})),
                                                       provider("b", Json::array({var("KEY", "k3y")}))})}};
  // The store is still empty, so the join has to let the values found in the file through.
  Json in_clear = join_provider_values(providers_of(settings), secrets);
  EXPECT_EQ(in_clear, settings["terminal_providers"]);

  // The second argument is the list as last saved; comparing it with the new list shows which
  // stored values are no longer needed.
  Json on_disk = split_provider_values(in_clear, settings["terminal_providers"], secrets);
  EXPECT_EQ(on_disk.dump().find("t0p"), std::string::npos);
  EXPECT_EQ(on_disk.dump().find("k3y"), std::string::npos);
  // The variable keeps its place with an empty value, which the later join fills from the store.
  EXPECT_EQ(on_disk[0]["envVars"][0], var("TOKEN", ""));
  EXPECT_EQ(on_disk[0]["name"], "P a");
  // EMPTY has no row: an empty value is not stored, yet the join below still returns it as empty.
  EXPECT_EQ(stored(*store),
            (Stored{{"terminal-provider", "a", "TOKEN", "t0p"}, {"terminal-provider", "b", "KEY", "k3y"}}));
  EXPECT_EQ(join_provider_values(on_disk, secrets), in_clear);

  // Provider b and variable TOKEN removed: their values leave the store.
  Json edited = Json::array({provider("a", Json::array({var("OTHER", "new")}))});
  // The returned list is not needed here; only the effect on the store is checked.
  split_provider_values(edited, on_disk, secrets);
  EXPECT_EQ(stored(*store), (Stored{{"terminal-provider", "a", "OTHER", "new"}}));
  EXPECT_TRUE(notices.empty());
}

// Losing a value would be worse than leaving it in clear, so the split returns the list unchanged,
// including the entry that is not an object. One notice reports it without quoting the value.
TEST(ProviderSecrets, AnUnreachableStoreKeepsValuesInTheFile) {
  auto store = std::make_shared<MemoryCredentialStore>();
  store->reachable = false;
  std::vector<std::string> notices;
  SecretFields secrets(store, [&](std::string_view text) { notices.emplace_back(text); });
  Json providers = Json::array({provider("a", Json::array({var("TOKEN", "t0p")})), "not a provider"});
  Json on_disk = split_provider_values(providers, Json::array(), secrets);
  EXPECT_EQ(on_disk, providers);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].find("t0p"), std::string::npos);
  // A setting of the wrong type is read as an empty list.
  EXPECT_EQ(providers_of(Json{{"terminal_providers", "x"}}), Json::array());
}

}  // namespace
}  // namespace quirel
