// Secrets survive a Secret Service that goes away and comes back. A real
// gnome-keyring runs on a private session bus without activation, so that
// stopping it leaves no Secret Service at all; each run of quirel-dispatch is
// one start of the application, spoken to one command at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/files.h"
#include "framework/json.h"
#include "framework/process.h"
#include "mcp_test_support.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

// Bounds the wait for a single line, so that a child that hangs fails its test and does not block
// the suite.
constexpr auto kWait = std::chrono::seconds(30);

// A time-out or a closed pipe is recorded as a failure, but the text is still returned and the
// test goes on, so callers must cope with text that is not a full answer.
std::string read_line_of(ChildProcess& child) {
  auto read = child.read_line(std::chrono::steady_clock::now() + kWait);
  EXPECT_EQ(read.kind, ChildProcess::LineRead::Kind::line) << read.text;
  return read.text;
}

// A session bus of our own and the keyring daemon on it.
class PrivateKeyring {
 public:
  explicit PrivateKeyring(const fs::path& root) : root_(root) {
    fs::create_directories(root_ / "home/.local/share");
    fs::create_directories(root_ / "run");
    // The XDG rules ask that the runtime directory be open to its owner alone.
    fs::permissions(root_ / "run", fs::perms::owner_all);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // bus daemon reads it. It lists no service directory, so a client that asks for the Secret
    // Service after stop() cannot make the bus start one.
    std::ofstream(root_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << (root_ / "run").string()
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // --nofork keeps the daemon as our direct child, so that kill() reaches it. The address it
    // prints on standard output is the first line, which is read below and handed to every other
    // process through env().
    auto bus = ChildProcess::start({"dbus-daemon", {"--config-file=" + (root_ / "bus.conf").string(), "--nofork",
                                                    "--print-address=1"}});
    EXPECT_TRUE(bus.ok()) << bus.error();
    bus_ = std::move(bus).value();
    address_ = read_line_of(*bus_);
  }
  // The keyring goes first, because stop() asks the bus whether the name has been given up and so
  // needs the bus alive.
  ~PrivateKeyring() {
    stop();
    bus_->kill();
    (void)bus_->wait();
  }

  // Points a process at the private bus and at a home below the test's folder, so that neither the
  // user's own keyring nor their settings are touched. The home stays the same across stop() and
  // start(), and that is how stored secrets outlive the daemon.
  Env env() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_},
            {"HOME", (root_ / "home").string()},
            {"XDG_DATA_HOME", (root_ / "home/.local/share").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()}};
  }

  // The same password each time, so that the keyring kept on disk unlocks.
  void start() {
    // With --unlock the daemon reads the password from its standard input up to the end, so the
    // input must be closed after writing. --foreground keeps it as our child.
    auto daemon = ChildProcess::start({"gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"},
                                       {}, env()});
    ASSERT_TRUE(daemon.ok()) << daemon.error();
    daemon_ = std::move(daemon).value();
    ASSERT_TRUE(daemon_->write("not-a-real-password-0123456789"));
    daemon_->close_stdin();
    // The process runs before it can serve, so start() returns only once the bus knows the name; a
    // client started earlier would find no store.
    ASSERT_TRUE(testing::eventually([&] { return name_owned(); })) << "the keyring never took its bus name";
  }
  // Does nothing when no daemon runs, so the destructor may call it after a test has already
  // stopped the keyring. It waits until the name is free, so that whatever follows really meets a
  // missing store.
  void stop() {
    if (!daemon_) return;
    daemon_->kill();
    (void)daemon_->wait();
    daemon_.reset();
    ASSERT_TRUE(testing::eventually([&] { return !name_owned(); }));
  }

  // Locks the default keyring, as the user's session does after a while;
  // unlocking takes the password again: stop() and start().
  void lock() const {
    // The daemon keeps running and keeps its bus name, so a locked store differs from a stopped
    // one: it can be reached but does not give out its secrets.
    auto run = run_process({"gdbus",
                            {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                             "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                             "['/org/freedesktop/secrets/collection/login']"},
                            {},
                            env()});
    ASSERT_TRUE(run.ok() && run->status.success()) << (run ? run->stderr_bytes : run.error());
  }

  // How many entries the store holds under the key.
  size_t entries(const SecretKey& key) const {
    auto run = run_process(
        {"secret-tool", {"search", "--all", "kind", key.kind, "id", key.id, "name", key.name}, {}, env()});
    EXPECT_TRUE(run.ok()) << run.error();
    size_t count = 0;
    // Both output streams are searched, so the count does not depend on which of them the tool
    // uses for the entries.
    std::istringstream lines(run ? run->stdout_bytes + run->stderr_bytes : std::string());
    // Each entry starts with its object path in brackets, such as
    // "[/org/freedesktop/secrets/collection/login/1]", so each line that begins this way adds one.
    for (std::string line; std::getline(lines, line);) count += line.starts_with("[/");
    return count;
  }

  // What the store holds under the key, through another program (the
  // schema's name is an attribute like the others there).
  std::string lookup(const SecretKey& key) const {
    // The exit status is left unchecked on purpose of the callers: a key that is not stored gives
    // empty output, which tests for removed secrets wait for.
    auto run = run_process(
        {"secret-tool", {"lookup", "kind", key.kind, "id", key.id, "name", key.name}, {}, env()});
    EXPECT_TRUE(run.ok()) << run.error();
    return run ? run->stdout_bytes : std::string();
  }
  void store(const SecretKey& key, const std::string& value) const {
    // The secret goes in through standard input, where the tool expects it. The schema name is
    // given as a plain attribute, so that the application can find an entry it did not write
    // itself.
    auto run = run_process({"secret-tool", {"store", "--label=test", "xdg:schema", "com.quirel.markdown", "kind", key.kind, "id", key.id, "name",
                              key.name},
                            {}, env()},
                           {StdinSource::input, value});
    ASSERT_TRUE(run.ok() && run->status.success()) << (run ? run->stderr_bytes : run.error());
  }

 private:
  // Asks the bus and not the keyring, so the question can be answered while no keyring runs. The
  // reply reads "(true,)" or "(false,)"; a call that fails counts as not owned.
  bool name_owned() const {
    auto run = run_process({"gdbus",
                            {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                             "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"},
                            {},
                            env()});
    return run && run->stdout_bytes.find("true") != std::string::npos;
  }

  fs::path root_;
  std::unique_ptr<ChildProcess> bus_;
  // Null while the keyring is stopped; stop() relies on this.
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

// One start of the application: commands sent one at a time, each answer
// awaited before the next.
class AppRun {
 public:
  // Each run is a new process on the same home, so what one run knows of an earlier one comes from
  // the files and the store alone.
  explicit AppRun(Env env) {
    auto child = ChildProcess::start({QUIREL_DISPATCH_BIN, {}, {}, std::move(env)});
    EXPECT_TRUE(child.ok()) << child.error();
    child_ = std::move(child).value();
  }
  // Closing the input tells the application that no more commands come. The wait means that after
  // the enclosing block its process has ended, and files and store can be checked without a race.
  ~AppRun() {
    child_->close_stdin();
    (void)child_->wait();
  }

  // {"ok": value} or {"err": text}; events are skipped.
  Json call(const std::string& command, const Json& args = Json::object()) {
    // One command is one line: the compact form has no line breaks of its own, and the added one
    // ends the command.
    EXPECT_TRUE(child_->write(dump_compact(Json{{"cmd", command}, {"args", args}}) + "\n"));
    for (;;) {
      auto line = parse_json(read_line_of(*child_));
      // Returning an error here also ends the loop when the application has died or gone silent.
      if (!line) return Json{{"err", "unreadable answer"}};
      if (!line->contains("event")) return *line;
    }
  }

 private:
  std::unique_ptr<ChildProcess> child_;
};

class KeyringOutage : public ::testing::Test {
 protected:
  void SetUp() override {
    keyring = std::make_unique<PrivateKeyring>(dir.path());
    keyring->start();
  }
  Env app_env() const {
    Env env = keyring->env();
    // The application hands its environment on to the servers it starts, and the fixture server
    // logs its own environment to this file.
    env.emplace_back("FIXTURE_ENV_LOG", env_log().string());
    return env;
  }
  fs::path env_log() const { return dir.path() / "server-env.log"; }
  fs::path data_file(const std::string& name) const { return dir.path() / "home/.local/share/quirel" / name; }
  // One JSON object per line, in the order the servers started. With no log yet the list is empty.
  std::vector<Json> server_starts() const {
    std::vector<Json> starts;
    std::ifstream in(env_log());
    for (std::string line; std::getline(in, line);) starts.push_back(parse_json(line).value());
    return starts;
  }

  // Declared before the keyring and so destroyed after it: the daemons are stopped while their
  // folder still exists.
  testing::TempDir dir;
  std::unique_ptr<PrivateKeyring> keyring;
};

// A server entry as the page would send it, with the token in clear under the given variable name.
// Tests use different variable names to tell the servers apart in the log.
Json fixture_config(const std::string& id, const std::string& token_name, const std::string& token) {
  auto config = testing::fixture_server(id, {"steady"});
  Json env = Json::object();
  env[token_name] = token;
  return Json{{"id", id},     {"name", id},  {"command", config.command}, {"args", config.args},
              {"env", env},   {"enabled", true}, {"transport", "stdio"}};
}

TEST_F(KeyringOutage, AnMcpServerKeepsItsTokenThroughAStoreThatGoesAndComes) {
  const SecretKey token_key{"mcp-env", "gh", "GITHUB_TOKEN"};
  {
    AppRun app(app_env());
    EXPECT_EQ(app.call("mcp_add_server", {{"config", fixture_config("gh", "GITHUB_TOKEN", "ghp_kept")}}),
              Json({{"ok", nullptr}}));
  }
  EXPECT_EQ(keyring->lookup(token_key), "ghp_kept");

  keyring->stop();
  {
    AppRun app(app_env());
    // Started with the store away: without the token, and the status says why.
    EXPECT_EQ(app.call("mcp_restart_server", {{"id", "gh"}}), Json({{"ok", nullptr}}));
    auto rows = app.call("mcp_list_servers")["ok"];
    ASSERT_EQ(rows.size(), 1u);
    // A missing token does not keep the server from running: it is connected, and the error beside
    // that tells what it lacks.
    EXPECT_TRUE(rows[0]["connected"].get<bool>());
    EXPECT_NE(rows[0]["error"].get<std::string>().find("credential store was unavailable"), std::string::npos)
        << rows[0];
    EXPECT_NE(rows[0]["error"].get<std::string>().find("GITHUB_TOKEN"), std::string::npos);
    EXPECT_EQ(app.call("mcp_restart_server", {{"id", "gh"}}), Json({{"ok", nullptr}}));

    // The store comes back; a save of another server leaves gh's token be,
    // and gh's next start reads it again.
    keyring->start();
    // Saving the list writes gh's entry again too, although this run has not read gh's token. The
    // empty value it holds must not be taken for a wish to clear the stored one.
    EXPECT_EQ(app.call("mcp_add_server", {{"config", fixture_config("other", "OTHER_TOKEN", "other_value")}}),
              Json({{"ok", nullptr}}));
    EXPECT_EQ(keyring->lookup(token_key), "ghp_kept");
    EXPECT_EQ(app.call("mcp_restart_server", {{"id", "gh"}}), Json({{"ok", nullptr}}));
  }
  auto file = read_whole_file(data_file("mcp-servers.json")).value();
  // The variable keeps its name with an empty value in the file, so a later run knows which secret
  // to ask the store for.
  EXPECT_NE(file.find(R"("GITHUB_TOKEN": "")"), std::string::npos) << file;
  EXPECT_EQ(file.find("ghp_kept"), std::string::npos);

  {
    AppRun app(app_env());
    EXPECT_EQ(app.call("mcp_restart_server", {{"id", "gh"}}), Json({{"ok", nullptr}}));
  }
  auto starts = server_starts();
  std::vector<Json> gh_tokens;
  for (const auto& start : starts) {
    // Starts of the other server are left out by its variable name. A start of gh without its
    // token is kept as null, so the outage shows up in the sequence.
    if (!start.contains("OTHER_TOKEN")) gh_tokens.push_back(start.value("GITHUB_TOKEN", Json(nullptr)));
  }
  // add, restart and restart while away, restart once back, restart after the app restarted.
  EXPECT_EQ(gh_tokens, (std::vector<Json>{"ghp_kept", nullptr, nullptr, "ghp_kept", "ghp_kept"}));
  EXPECT_EQ(keyring->lookup(token_key), "ghp_kept");
}

TEST_F(KeyringOutage, ATerminalProviderKeepsItsValueAndOneInClearMovesAtTheFirstRead) {
  const SecretKey kept_key{"terminal-provider", "p1", "API_TOKEN"};
  const SecretKey clear_key{"terminal-provider", "p2", "LEGACY_TOKEN"};
  Json providers = Json::array(
      {{{"id", "p1"}, {"name", "One"}, {"envVars", {{{"key", "API_TOKEN"}, {"value", "tp_kept"}}}}, {"isDefault", true}}});
  {
    AppRun app(app_env());
    EXPECT_EQ(app.call("save_terminal_providers", {{"providers", providers}}), Json({{"ok", nullptr}}));
  }
  EXPECT_EQ(keyring->lookup(kept_key), "tp_kept");

  keyring->stop();
  {
    AppRun app(app_env());
    auto loaded = app.call("load_terminal_providers")["ok"];
    ASSERT_EQ(loaded.size(), 1u);
    auto variable = loaded[0]["envVars"][0];
    EXPECT_EQ(variable["value"], "");
    // The mark sets a value that could not be read apart from one that the user left empty.
    EXPECT_EQ(variable["unknown"], true);
    // The page saves the list back as it got it, with one more provider.
    loaded.push_back({{"id", "p3"}, {"name", "Three"}, {"envVars", Json::array()}, {"isDefault", false}});
    // An empty value marked unknown must leave the stored secret alone, although the provider's
    // entry itself is saved again.
    EXPECT_EQ(app.call("save_terminal_providers", {{"providers", loaded}}), Json({{"ok", nullptr}}));
  }
  keyring->start();
  EXPECT_EQ(keyring->lookup(kept_key), "tp_kept");
  auto settings = parse_json(read_whole_file(data_file("settings.json")).value()).value();
  // The whole object is compared, so this also shows that the "unknown" mark is not written to the
  // file.
  EXPECT_EQ(settings["terminal_providers"][0]["envVars"][0], Json({{"key", "API_TOKEN"}, {"value", ""}}));

  // A file written with a value in clear: the first read that reaches the
  // store moves it there.
  settings["terminal_providers"].push_back(
      {{"id", "p2"}, {"name", "Two"}, {"envVars", {{{"key", "LEGACY_TOKEN"}, {"value", "in_clear"}}}}, {"isDefault", false}});
  // Written between two runs, while no application holds the settings in memory and could
  // overwrite them.
  ASSERT_TRUE(write_file_atomic(data_file("settings.json"), dump_pretty(settings)));
  {
    AppRun app(app_env());
    auto loaded = app.call("load_terminal_providers")["ok"];
    // The order is p1, p3, p2: p3 was added during the outage and p2 just now, so the value in
    // clear is at index 2.
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0]["envVars"][0], Json({{"key", "API_TOKEN"}, {"value", "tp_kept"}}));
    // The page still gets the value in full on the read that moves it into the store.
    EXPECT_EQ(loaded[2]["envVars"][0], Json({{"key", "LEGACY_TOKEN"}, {"value", "in_clear"}}));
  }
  EXPECT_EQ(keyring->lookup(clear_key), "in_clear");
  EXPECT_EQ(read_whole_file(data_file("settings.json")).value().find("in_clear"), std::string::npos);
}

TEST_F(KeyringOutage, TheEnterpriseSessionKeepsItsTokenWhileTheStoreIsAway) {
  const SecretKey token_key{"enterprise-token", "session", "token"};
  // The token and the session file are both put in place by hand, so the test needs no login at a
  // real service.
  keyring->store(token_key, "ent_kept");
  // An empty name gives the data folder itself, which does not exist yet because the application
  // has not run.
  fs::create_directories(data_file(""));
  ASSERT_TRUE(write_file_atomic(data_file("enterprise.json"),
                                R"({"org_code":"o","org_name":"Org","account":"a","employee_name":"E",)"
                                R"("api_base":"https://gateway.invalid","models":[],"login_at":"2026-01-01T00:00:00+00:00"})"));
  keyring->stop();
  {
    AppRun app(app_env());
    auto session = app.call("enterprise_load")["ok"];
    ASSERT_TRUE(session.is_object()) << "the session is still there";
    // The token is empty but the session is returned all the same: a store that is away must not
    // look like a logged-out user.
    EXPECT_EQ(session["token"], "");
    Json chat{{"sessionId", "s"},
              {"messages", Json::array({{{"role", "user"}, {"content", "hi"}}})},
              {"config", {{"api_url", "http://127.0.0.1:9"}, {"api_key", ""}, {"model", "m"}, {"temperature", 0.5},
                          {"max_tokens", 10}}}};
    auto answer = app.call("ai_chat", chat);
    // The configuration has no key of its own, so the chat depends on the stored token, and the
    // error must name the store as the cause.
    EXPECT_NE(answer.value("err", "").find("credential store was unavailable"), std::string::npos) << answer;
  }
  keyring->start();
  EXPECT_EQ(keyring->lookup(token_key), "ent_kept");
  {
    AppRun app(app_env());
    EXPECT_EQ(app.call("enterprise_load")["ok"]["token"], "ent_kept");
  }
}

// Whether any file under `folder` holds `text`.
bool any_file_holds(const fs::path& folder, const std::string& text) {
  // With an error code, a folder that does not exist gives no entries and so the answer false,
  // where the plain form would throw.
  std::error_code missing;
  for (const auto& entry : fs::recursive_directory_iterator(folder, missing)) {
    // Skips folders, sockets and other entries without contents to read.
    if (!entry.is_regular_file()) continue;
    auto contents = read_whole_file(entry.path());
    if (contents && contents->find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(KeyringOutage, ALockedStoreGetsEverySecretOnceUnlockedAndNoFileHoldsOne) {
  const SecretKey held_key{"mcp-env", "gh", "GITHUB_TOKEN"};
  const SecretKey new_key{"mcp-env", "other", "OTHER_TOKEN"};
  const SecretKey provider_held{"terminal-provider", "p1", "API_TOKEN"};
  const SecretKey provider_new{"terminal-provider", "p2", "NEW_TOKEN"};
  const SecretKey ai_key{"ai-key", "settings", "api_key"};
  // Each value is distinct, so a hit in a file or a wrong lookup points to the one secret
  // concerned.
  const std::vector<std::string> secrets{"ghp_held", "ghp_new", "tp_held", "tp_new", "sk_new"};
  auto data = dir.path() / "home/.local/share/quirel";
  Json providers = Json::array(
      {{{"id", "p1"}, {"name", "One"}, {"envVars", {{{"key", "API_TOKEN"}, {"value", "tp_held"}}}}, {"isDefault", true}}});
  {
    AppRun app(app_env());
    EXPECT_EQ(app.call("mcp_add_server", {{"config", fixture_config("gh", "GITHUB_TOKEN", "ghp_held")}}),
              Json({{"ok", nullptr}}));
    EXPECT_EQ(app.call("save_terminal_providers", {{"providers", providers}}), Json({{"ok", nullptr}}));
    // Null means that nothing waits for the store; further down a text takes its place while
    // something does.
    EXPECT_EQ(app.call("credentials_waiting"), Json({{"ok", nullptr}}));

    keyring->lock();
    // What the store holds stays unknown; what is typed now waits in memory.
    auto loaded = app.call("load_terminal_providers")["ok"];
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["envVars"][0]["unknown"], true);
    loaded.push_back(
        {{"id", "p2"}, {"name", "Two"}, {"envVars", {{{"key", "NEW_TOKEN"}, {"value", "tp_new"}}}}, {"isDefault", false}});
    // This save mixes both cases: p1 comes back marked unknown and must keep its stored value,
    // while p2 brings a new value that the locked store cannot take yet.
    EXPECT_EQ(app.call("save_terminal_providers", {{"providers", loaded}}), Json({{"ok", nullptr}}));
    EXPECT_EQ(app.call("mcp_add_server", {{"config", fixture_config("other", "OTHER_TOKEN", "ghp_new")}}),
              Json({{"ok", nullptr}}));
    Json ai{{"api_url", "http://127.0.0.1:9/v1"}, {"api_key", "sk_new"}, {"model", "m"}, {"temperature", 0.5},
            {"max_tokens", 10}};
    EXPECT_EQ(app.call("ai_save_config", {{"config", ai}}), Json({{"ok", nullptr}}));
    // Three new secrets are waiting by now: the provider's, the second server's and the AI key.
    EXPECT_TRUE(app.call("credentials_waiting")["ok"].is_string());
    // The new server runs with its token all the same.
    auto rows = app.call("mcp_list_servers")["ok"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1]["connected"].get<bool>()) << rows[1];

    // A removal waits too, in a record of keys only.
    EXPECT_EQ(app.call("mcp_remove_server", {{"id", "gh"}}), Json({{"ok", nullptr}}));
    // The record has to be on disk, since a removal must outlast the application; it names the
    // variable but holds no value.
    auto removals = read_whole_file(data / "credential-removals.json");
    ASSERT_TRUE(removals.ok());
    EXPECT_NE(removals->find("GITHUB_TOKEN"), std::string::npos);
    // Checked while the new values are still waiting, when writing them to a file would be the
    // easy way out. The scan takes in the keyring's own files as well, which hold the secrets
    // encrypted.
    for (const auto& secret : secrets) EXPECT_FALSE(any_file_holds(dir.path() / "home", secret)) << secret;

    // The restart unlocks the store while the same application keeps running.
    keyring->stop();
    keyring->start();
    // No command is sent to the application here, so it has to notice by itself that the store is
    // back and deliver what waits.
    EXPECT_TRUE(testing::eventually([&] { return keyring->lookup(new_key) == "ghp_new"; }));
    EXPECT_TRUE(testing::eventually([&] { return keyring->lookup(held_key).empty(); }));
    EXPECT_EQ(keyring->lookup(provider_held), "tp_held");
    EXPECT_EQ(keyring->lookup(provider_new), "tp_new");
    EXPECT_EQ(keyring->lookup(ai_key), "sk_new");
    EXPECT_EQ(app.call("credentials_waiting"), Json({{"ok", nullptr}}));
    // The record goes once its removals are done, so a later run does not repeat them.
    EXPECT_FALSE(fs::exists(data / "credential-removals.json"));
  }
  for (const auto& key : {new_key, provider_held, provider_new, ai_key}) {
    // Exactly one entry for each key: delivering a waiting value must not leave a second copy
    // beside an older one.
    EXPECT_EQ(keyring->entries(key), 1u) << key.kind << " " << key.id << " " << key.name;
  }
  EXPECT_EQ(keyring->entries(held_key), 0u);
  for (const auto& secret : secrets) EXPECT_FALSE(any_file_holds(dir.path() / "home", secret)) << secret;
}

// A removal that the store could not take before the app ended is done at
// the next start, once the store takes it.
TEST_F(KeyringOutage, ARemovalWaitingAtExitIsDoneAtTheNextStart) {
  const SecretKey key{"mcp-env", "gone", "GONE_TOKEN"};
  {
    AppRun app(app_env());
    EXPECT_EQ(app.call("mcp_add_server", {{"config", fixture_config("gone", "GONE_TOKEN", "gone_value")}}),
              Json({{"ok", nullptr}}));
    keyring->lock();
    // The removal is reported as done although the locked store still holds the secret; the record
    // on disk carries it over to the next run.
    EXPECT_EQ(app.call("mcp_remove_server", {{"id", "gone"}}), Json({{"ok", nullptr}}));
  }
  keyring->stop();
  keyring->start();
  // No application runs at this point, so the secret is still there. This proves that the next run
  // is what removes it.
  EXPECT_EQ(keyring->lookup(key), "gone_value");
  {
    AppRun app(app_env());
    // Again no command is sent: starting the application is enough to carry the removal out.
    EXPECT_TRUE(testing::eventually([&] { return keyring->lookup(key).empty(); }));
  }
  // Checked after the run has ended, so the application has had the time to drop the record.
  EXPECT_FALSE(fs::exists(data_file("credential-removals.json")));
}

}  // namespace
}  // namespace quirel
