/*
 * Checks how an enterprise session is kept: its plain fields in enterprise.json and its token in a
 * credential store, joined again on load. The fixture makes a new session store for each step over
 * the same folder and credentials, so a load depends on what the save left behind. Marking the
 * credential store as unreachable or locked leads through the two fallbacks: the token stays in
 * the file, or waits in memory until retry_deferred. The last test repeats save, load and logout
 * against the desktop's secret service.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "enterprise/session_store.h"
#include "framework/process.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;

// This text occurs in no other field of the session, so finding it in the file means that the
// token was written there.
constexpr const char* kToken = "fixture-token-Zq81";

// The Chinese name and the microseconds must come back unchanged from a save. Passing {} gives a
// session without models.
EnterpriseSession sample_session(std::vector<EnterpriseModel> models = {{"m1", "Model One"}}) {
  return {"ACME", "艾克米", "jane", "Jane Doe", kToken, "https://gw.example", std::move(models),
          "2026-03-01T08:15:02.481516+00:00"};
}

class EnterpriseStore : public ::testing::Test {
 protected:
  // The subfolder does not exist at first, so a save must be able to create it.
  EnterpriseSessionStore store() { return EnterpriseSessionStore(dir_.path() / "quirel", SecretFields(secrets_, nullptr)); }
  fs::path file() const { return dir_.path() / "quirel" / "enterprise.json"; }
  void write_file(const std::string& text) {
    fs::create_directories(file().parent_path());
    dir_.write("quirel/enterprise.json", text);
  }

  TempDir dir_;
  std::shared_ptr<MemoryCredentialStore> secrets_ = std::make_shared<MemoryCredentialStore>();
};

TEST_F(EnterpriseStore, TheFileIsOwnerOnlyPrettyAndWithoutTheToken) {
  // Starts from an older file that other users may read: the save must replace both its text and
  // its mode, 0644 becoming 0600.
  write_file("old");
  fs::permissions(file(), fs::perms(0644));
  ASSERT_TRUE(store().save_session_to_file(sample_session()).ok());
  EXPECT_EQ(slurp(file()),
            "{\n"
            "  \"org_code\": \"ACME\",\n"
            "  \"org_name\": \"艾克米\",\n"
            "  \"account\": \"jane\",\n"
            "  \"employee_name\": \"Jane Doe\",\n"
            "  \"api_base\": \"https://gw.example\",\n"
            "  \"models\": [\n"
            "    {\n"
            "      \"id\": \"m1\",\n"
            "      \"display_name\": \"Model One\"\n"
            "    }\n"
            "  ],\n"
            "  \"login_at\": \"2026-03-01T08:15:02.481516+00:00\"\n"
            "}");
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(secrets_->values().at(kEnterpriseTokenKey), kToken);

  auto loaded = store().load_session_from_file();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(to_json(*loaded), to_json(sample_session()));

  ASSERT_TRUE(store().save_session_to_file(sample_session({})).ok());
  // An empty list is written as [] and its key is kept, as a file without a complete set of fields
  // would not load.
  EXPECT_NE(slurp(file()).find("\"models\": [],"), std::string::npos);
  EXPECT_TRUE(store().load_session_from_file()->models.empty());
}

TEST_F(EnterpriseStore, ReadingRules) {
  // A JSON object left open after api_base; each case adds its own remaining keys and the closing
  // brace.
  const std::string head =
      R"({"org_code": "ACME", "org_name": "A", "account": "jane", "employee_name": "J", "api_base": "https://gw")";
  struct Case {
    const char* name;
    std::string text;
    bool token_in_store;
    bool reads;
  };
  // Reading is all or nothing. An unknown key is skipped, but a missing field, a wrong type, a
  // repeated key, text after the closing brace or a byte that is not UTF-8 rejects the whole file.
  // A mistyped token does so even though the credential store holds a good one.
  const Case cases[] = {
      {"complete", head + R"(, "models": [], "login_at": "t"})", true, true},
      {"unknown key skipped", head + R"(, "models": [], "login_at": "t", "extra": 1})", true, true},
      {"token only in the file", head + R"(, "token": "from-file", "models": [], "login_at": "t"})", false, true},
      {"no token anywhere", head + R"(, "models": [], "login_at": "t"})", false, false},
      {"missing login_at", head + R"(, "models": []})", true, false},
      {"model without display_name", head + R"(, "models": [{"id": "m"}], "login_at": "t"})", true, false},
      {"text after the brace", head + R"(, "models": [], "login_at": "t"} x)", true, false},
      {"duplicate key", head + R"(, "account": "eve", "models": [], "login_at": "t"})", true, false},
      {"mistyped models", head + R"(, "models": "none", "login_at": "t"})", true, false},
      {"mistyped token", head + R"(, "token": 5, "models": [], "login_at": "t"})", true, false},
      {"not UTF-8", head + ", \"models\": [], \"login_at\": \"\xff\"}", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new credential store for each case, since a token left from an earlier one would let "no
    // token anywhere" load.
    secrets_ = std::make_shared<MemoryCredentialStore>();
    if (c.token_in_store) {
      ASSERT_TRUE(secrets_->set(kEnterpriseTokenKey, kToken).ok());
    }
    write_file(c.text);
    auto loaded = store().load_session_from_file();
    EXPECT_EQ(loaded.has_value(), c.reads);
    if (loaded) {
      EXPECT_EQ(loaded->token, c.token_in_store ? kToken : "from-file");
    }
  }
  fs::remove(file());
  EXPECT_FALSE(store().load_session_from_file());
}

TEST_F(EnterpriseStore, ATokenFoundInTheFileMovesIntoTheStoreAtTheNextSave) {
  // to_json includes the token, unlike a normally saved file, so its dump serves as a file with
  // the token inside.
  auto legacy = to_json(sample_session());
  write_file(legacy.dump());
  auto loaded = store().load_session_from_file();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->token, kToken);
  ASSERT_TRUE(store().save_session_to_file(*loaded).ok());
  // Searches for the key's name rather than its value, so even an empty token entry would fail
  // here.
  EXPECT_EQ(slurp(file()).find("token"), std::string::npos);
  EXPECT_EQ(secrets_->values().at(kEnterpriseTokenKey), kToken);
}

TEST_F(EnterpriseStore, WithoutACredentialStoreTheTokenStaysInTheOwnerOnlyFile) {
  secrets_->reachable = false;
  ASSERT_TRUE(store().save_session_to_file(sample_session()).ok());
  // The save still succeeds without a credential store, and the file's 0600 mode is then what
  // keeps the token from other users.
  EXPECT_NE(slurp(file()).find(kToken), std::string::npos);
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(store().load_session_from_file()->token, kToken);
}

TEST_F(EnterpriseStore, LogoutRemovesTheFileAndTheToken) {
  ASSERT_TRUE(store().save_session_to_file(sample_session()).ok());
  ASSERT_TRUE(store().logout().ok());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(secrets_->values().empty());
  // A second logout finds neither file nor token and still succeeds.
  EXPECT_TRUE(store().logout().ok());

  ASSERT_TRUE(secrets_->set(kEnterpriseTokenKey, kToken).ok());
  // A folder at the file's path cannot be unlinked, so the removal fails for the superuser too.
  // The token must then stay, so that a failed logout does not leave half a session.
  fs::create_directories(file());
  auto refused = store().logout();
  EXPECT_EQ(refused.error(), "Failed to remove enterprise session: Is a directory (os error 21)");
  EXPECT_EQ(secrets_->values().count(kEnterpriseTokenKey), 1u);
}

// Logged in while the store is locked: the token waits in memory (the
// session works) and never in the file; a logout then says the token could
// not go yet, and it goes once the store is unlocked.
TEST_F(EnterpriseStore, ALockedStoreTakesTheTokenAndItsRemovalLater) {
  // An older token is stored before the lock, so the check after retry_deferred shows that the
  // waiting one replaces it.
  secrets_->set(kEnterpriseTokenKey, "older").ok();
  secrets_->locked = true;
  ASSERT_TRUE(store().save_session_to_file(sample_session()).ok());
  EXPECT_EQ(slurp(file()).find(kToken), std::string::npos);
  EXPECT_EQ(store().load_session_from_file()->token, kToken);
  secrets_->locked = false;
  secrets_->retry_deferred();
  EXPECT_EQ(secrets_->values().at(kEnterpriseTokenKey), kToken);

  secrets_->locked = true;
  auto out = store().logout();
  ASSERT_TRUE(out.ok()) << out.error();
  // The logout itself succeeds; its value carries a notice that the token still waits. The last
  // logout below gives nullopt, as nothing is waiting then.
  EXPECT_EQ(*out, std::optional<std::string>(std::string(kTokenWaitsText)));
  EXPECT_FALSE(fs::exists(file()));
  secrets_->locked = false;
  // Unlocking alone changes nothing: the token is still there until retry_deferred carries out the
  // removal.
  EXPECT_EQ(secrets_->values().count(kEnterpriseTokenKey), 1u);
  secrets_->retry_deferred();
  EXPECT_TRUE(secrets_->values().empty());
  EXPECT_EQ(*store().logout(), std::nullopt);
}

// Asks through a separate program, so the answer shows what the secret service holds rather than
// what the store reports. A program that cannot run and a lookup that finds nothing both give
// nullopt.
std::optional<std::string> keyring_token() {
  auto run = run_process({"secret-tool", {"lookup", "kind", "enterprise-token", "id", "session", "name", "token"}});
  if (!run || !run->status.success()) return std::nullopt;
  return run->stdout_bytes;
}

TEST(EnterpriseKeyring, TheTokenLivesInTheSecretServiceAndLeavesWithTheLogout) {
  TempDir dir;
  EnterpriseSessionStore store(dir.path(), SecretFields(make_secret_service_store(), nullptr));
  ASSERT_TRUE(store.save_session_to_file(sample_session()).ok());
  EXPECT_EQ(keyring_token(), std::optional<std::string>(kToken)) << "the tests run under scripts/with-keyring.sh";
  EXPECT_EQ(slurp(dir.path() / "enterprise.json").find(kToken), std::string::npos);
  EXPECT_EQ(store.load_session_from_file()->token, kToken);
  ASSERT_TRUE(store.logout().ok());
  // The same lookup found the token before the logout, so nullopt now means that the entry is
  // gone.
  EXPECT_EQ(keyring_token(), std::nullopt);
}

}  // namespace
}  // namespace quirel
