/*
 * Tests that secrets go to a credential store while the settings file keeps an empty string in
 * their place, and what happens when the store is missing, locked or refuses writes. The first
 * test talks to the real Secret Service and checks it from a second process; the others use an
 * in-memory store whose flags simulate each failure. In those, a SecretFields object sits between
 * file and store: split takes a value on its way to the file, join and read bring it back.
 * SecretFields also remembers values during a run, so several tests depend on the order in which
 * the store is filled, made unreachable and asked again.
 */
#include "framework/credential_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/files.h"
#include "framework/json.h"
#include "framework/process.h"
#include "shell/credentials.h"
#include "shell/debug_log.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;

// Distinctive so that a grep of the test logs finds any leak.
constexpr const char* kFixtureSecret = "fixture-secret-K7vQ2 ünï";

// The process id and test name keep items in a real, shared keyring from colliding between runs:
// stem "server" in process 4242 gives "server-4242-" followed by the test name. Call it only
// inside a running test, since current_test_info() is null elsewhere.
std::string unique_id(const std::string& stem) {
  return stem + "-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// What another program sees in the Secret Service under the schema's
// attributes: the value, or nothing when secret-tool finds no item.
std::optional<std::string> secret_tool_lookup(const SecretKey& key) {
  auto run = run_process({"secret-tool", {"lookup", "kind", key.kind, "id", key.id, "name", key.name}});
  EXPECT_TRUE(run.ok()) << run.error();
  // A non-zero exit counts as no item found, while a secret-tool that cannot be run also fails the
  // test through the check above.
  if (!run.ok() || !run->status.success()) return std::nullopt;
  return run->stdout_bytes;
}

TEST(SecretServiceStore, ValuesAreSharedWithOtherProgramsAndGoneAfterRemove) {
  SecretKey key{"mcp-env", unique_id("server"), "API_KEY"};
  {
    // The inner scope destroys this store before the lookup, so the value must have outlived the
    // object that wrote it.
    auto store = make_secret_service_store();
    auto before = store->get(key);
    ASSERT_TRUE(before.ok()) << "the tests run under scripts/with-keyring.sh: " << before.error();
    EXPECT_FALSE(before->has_value());
    ASSERT_TRUE(store->set(key, "first").ok());
    ASSERT_TRUE(store->set(key, kFixtureSecret).ok());
  }
  // A separate process reads it by the attributes alone, and a store made
  // afresh reads the replaced value, not the first one.
  EXPECT_EQ(secret_tool_lookup(key), std::optional<std::string>(kFixtureSecret));
  auto store = make_secret_service_store();
  auto read = store->get(key);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, std::optional<std::string>(kFixtureSecret));

  // Differs from the stored key in its name alone, so a lookup that matched only kind and id would
  // wrongly find a value here.
  SecretKey sibling{key.kind, key.id, "OTHER"};
  EXPECT_FALSE(store->get(sibling)->has_value());

  ASSERT_TRUE(store->remove(key).ok());
  EXPECT_EQ(secret_tool_lookup(key), std::nullopt);
  EXPECT_FALSE(store->get(key)->has_value());
  // Removing a key that is already gone still counts as success.
  EXPECT_TRUE(store->remove(key).ok());
}

// A user of the rule in miniature: a JSON file of named variables.
struct EnvFile {
  fs::path path;
  // Held by reference, so the SecretFields must outlive this object.
  SecretFields& fields;
  std::string id = "srv";

  std::map<std::string, std::string> load() {
    auto json = Json::parse(slurp(path));
    std::map<std::string, std::string> env;
    for (auto& [name, value] : json["env"].items())
      env[name] = fields.join({"mcp-env", id, name}, value.get<std::string>());
    return env;
  }
  Status save(const std::map<std::string, std::string>& env) {
    Json json{{"env", Json::object()}};
    // split returns the text for the file: an empty string once the value is held elsewhere, or
    // the value itself when no store can be reached.
    for (auto& [name, value] : env) json["env"][name] = fields.split({"mcp-env", id, name}, value);
    return write_secret_file(path, json.dump());
  }
};

// The first three flags set up the store and the last two state the outcome. Both outcomes false,
// as in StoreLocked, means that neither file nor store has the secret and only the SecretFields
// memory does.
struct FileCase {
  const char* name;
  bool reachable;
  bool locked;
  bool refuse_set;
  bool file_keeps_value;
  bool store_takes_value;
};

class SecretFieldsFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(SecretFieldsFile, ClearValuesAreReadAndSavedWhereTheyCanBeKept) {
  const auto& row = GetParam();
  TempDir dir;
  auto store = std::make_shared<MemoryCredentialStore>();
  store->reachable = row.reachable;
  store->locked = row.locked;
  store->refuse_set = row.refuse_set;
  std::vector<std::string> notices;
  SecretFields fields(store, [&](std::string_view text) { notices.emplace_back(text); });
  auto path = dir.write("servers.json", Json{{"env", {{"API_KEY", kFixtureSecret}, {"MODE", ""}}}}.dump());
  // Starts world-readable so that the owner-only check below proves that saving tightened the
  // mode.
  fs::permissions(path, fs::perms(0644));
  EnvFile file{path, fields};

  auto env = file.load();
  EXPECT_EQ(env["API_KEY"], kFixtureSecret);
  EXPECT_EQ(env["MODE"], "");
  ASSERT_TRUE(file.save(env).ok());
  // The second save starts from a file whose secret may already be blank, so a load that took the
  // blank literally would wipe the secret here.
  ASSERT_TRUE(file.save(file.load()).ok());

  auto written = Json::parse(slurp(path));
  EXPECT_EQ(written["env"]["API_KEY"], row.file_keeps_value ? kFixtureSecret : "");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  auto kept = store->values();
  EXPECT_EQ(kept.count({"mcp-env", "srv", "API_KEY"}), row.store_takes_value ? 1u : 0u);
  // An empty value gets no item in the store, even when the store accepts writes.
  EXPECT_EQ(kept.count({"mcp-env", "srv", "MODE"}), 0u);
  EXPECT_EQ(file.load()["API_KEY"], kFixtureSecret);

  // Two saves and several loads meet the same failing store, yet just one notice is expected.
  EXPECT_EQ(notices.size(), row.store_takes_value ? 0u : 1u);
  for (const auto& notice : notices) {
    EXPECT_NE(notice.find("mcp-env srv"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("fixture-secret"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SecretFieldsFile,
                         // A store that is there but refuses or is locked: the
                         // value waits in memory, the file never holds it.
                         ::testing::Values(FileCase{"StoreTakesTheValue", true, false, false, false, true},
                                           FileCase{"StoreRefusesWrites", true, false, true, false, false},
                                           FileCase{"StoreLocked", true, true, false, false, false},
                                           FileCase{"NoStoreReachable", false, false, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SecretFields, EmptiedOrForgottenValuesLeaveTheStore) {
  auto store = std::make_shared<MemoryCredentialStore>();
  SecretFields fields(store, nullptr);
  SecretKey token{"enterprise-token", "acme", "token"};
  SecretKey variable{"terminal-provider", "p1", "PASS"};
  EXPECT_EQ(fields.split(token, kFixtureSecret), "");
  EXPECT_EQ(fields.split(variable, kFixtureSecret), "");

  // Splitting an empty value deletes the stored item, so clearing a field has the same effect on
  // the store as forget.
  EXPECT_EQ(fields.split(token, ""), "");
  EXPECT_EQ(fields.join(token, ""), "");
  fields.forget(variable);
  EXPECT_TRUE(store->values().empty());
}

// A store that cannot be asked makes a value unknown, never empty: the
// value last known in this run, or nothing, and never a reason to remove it.
TEST(SecretFields, AStoreThatCannotBeAskedLeavesTheValueUnknown) {
  auto store = std::make_shared<MemoryCredentialStore>();
  SecretFields fields(store, nullptr);
  const SecretKey known{"mcp-env", "gh", "GITHUB_TOKEN"};
  const SecretKey never_read{"mcp-env", "gh", "OTHER_TOKEN"};
  ASSERT_EQ(fields.split(known, "ghp_1"), "");
  // Written straight to the store, bypassing fields, so fields has no remembered copy to fall back
  // on.
  ASSERT_TRUE(store->set(never_read, "other"));
  struct Case {
    const char* when;
    bool reachable;
    SecretKey key;
    std::string file_value;
    std::string value;
    bool is_known;
  };
  // The rows share one SecretFields and run in order. Row two reads "in-clear" for the known key,
  // yet row three still expects "ghp_1" from the earlier split: a clear value read from the file
  // does not replace the remembered one. The last row shows that a reachable store without an item
  // gives a known empty value.
  const Case cases[] = {
      {"reachable", true, known, "", "ghp_1", true},
      {"a value in clear", false, known, "in-clear", "in-clear", true},
      {"away, known earlier", false, known, "", "ghp_1", false},
      {"away, never read", false, never_read, "", "", false},
      {"reachable, nothing stored", true, {"mcp-env", "gh", "NONE"}, "", "", true},
  };
  for (const auto& c : cases) {
    store->reachable = c.reachable;
    auto read = fields.read(c.key, c.file_value);
    EXPECT_EQ(read.value, c.value) << c.when;
    EXPECT_EQ(read.known, c.is_known) << c.when;
  }
  // Reachable again for two reasons: to confirm that the failed reads left the item alone, and to
  // let forget reach the store before the last read tests the memory.
  store->reachable = true;
  EXPECT_EQ(store->values().at(known), "ghp_1");
  fields.forget(known);
  store->reachable = false;
  EXPECT_EQ(fields.read(known, "").value, "") << "a removed value is not remembered";
}

TEST(SecretFields, TheSharedStoreTellsTheDebugLogOnceNamingNoValue) {
  auto services = std::make_shared<AppServices>();
  auto store = std::make_shared<MemoryCredentialStore>();
  store->reachable = false;
  services->states.manage(std::make_shared<CredentialStoreState>(CredentialStoreState{store}));
  AppHandle app(services);
  // The log is shared by the whole process, so entries from earlier tests would spoil the count
  // below.
  debug_log().clear();

  // Two separate objects from one app: the failures of the second must add no entry, so the single
  // log entry is tracked beyond either object.
  auto mcp = secret_fields(app);
  auto terminal = secret_fields(app);
  EXPECT_EQ(mcp.split({"mcp-env", "srv", "API_KEY"}, kFixtureSecret), kFixtureSecret);
  EXPECT_EQ(terminal.join({"terminal-provider", "p1", "PASS"}, ""), "");
  EXPECT_EQ(terminal.split({"terminal-provider", "p1", "PASS"}, kFixtureSecret), kFixtureSecret);

  auto entries = debug_log().entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].module, "credential_store");
  EXPECT_NE(entries[0].message.find("mcp-env srv API_KEY"), std::string::npos) << entries[0].message;
  EXPECT_EQ(entries[0].message.find("fixture-secret"), std::string::npos);
}

}  // namespace
}  // namespace quirel
