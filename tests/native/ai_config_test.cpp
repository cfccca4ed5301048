/*
 * Checks how the assistant's settings and folder notes are read, stored and served through
 * commands. A configuration is built from JSON text and saved through an AiConfigStore, after
 * which the tests look at three places: the file, the in-memory credential store and what a new
 * load returns. Whether that credential store can be reached decides if keys stay in the file or
 * move out of it, so most tests begin by choosing its state. The last group repeats the main paths
 * through the command dispatcher, with HOME pointing at a temporary folder.
 */
#include "ai/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "framework/record_json.h"
#include "shell/command_table.h"
#include "shell/commands/ai_config_commands.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::slurp;
using testing::TempDir;

// Syntax and record errors come back through the same Result, so one table can hold both kinds.
// Parsing goes through parse_record_json because a repeated key has to be reported, and an
// ordinary JSON object would hold just one of the two values.
Result<AiConfig> read_config(std::string_view text) {
  auto json = parse_record_json(text);
  if (!json) return std::move(json).take_error();
  return read_json_as<AiConfig>(*json);
}

// What the store holds, as "kind id name" -> value.
std::map<std::string, std::string> held_by(const MemoryCredentialStore& store) {
  std::map<std::string, std::string> held;
  for (const auto& [key, value] : store.values()) held[key.kind + " " + key.id + " " + key.name] = value;
  return held;
}

// Keys stay in the file while no credential store can take them.
AiConfigStore without_store(const std::filesystem::path& dir) {
  auto store = std::make_shared<MemoryCredentialStore>();
  store->reachable = false;
  return AiConfigStore(dir, store, {});
}

// The mask removes the file type bits, so a regular file with mode 0100600 compares equal to 0600.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// The fields a configuration cannot be read without. The braces are left out so that a test can
// append further fields before closing the object.
const char kRequired[] = R"("api_url": "http://127.0.0.1:1/v1", "api_key": "k", "model": "m", "temperature": 1, "max_tokens": 100)";

TEST(AiConfig, ReadingRules) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  std::string required = kRequired;
  // The fourth row lacks both api_url and model, and the error names api_url, the first in field
  // order. 4294967296 is 2^32, one more than a u32 can hold. The unknown key theme is ignored,
  // while a null is refused even for a field that may be absent.
  const Case cases[] = {
      {"{" + required + "}", ""},
      {"{" + required + R"(, "theme": "dark", "system_prompt": "be brief"})", ""},
      {R"({"api_url": "u", "api_key": "k", "temperature": 1, "max_tokens": 1})", "missing field `model`"},
      {R"({"api_key": "k", "temperature": 1, "max_tokens": 1})", "missing field `api_url`"},
      {"{" + required + R"(, "api_key": "again"})", "duplicate field `api_key`"},
      {"{" + required + R"(, "system_prompt": null})", "invalid type: null, expected a string"},
      {"{" + required + R"(, "search_provider": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"api_url": "u", "api_key": "k", "model": "m", "temperature": 1, "max_tokens": -1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"api_url": "u", "api_key": "k", "model": "m", "temperature": 1, "max_tokens": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"api_url": "u", "api_key": "k", "model": "m", "temperature": "hot", "max_tokens": 1})",
       "invalid type: string \"hot\", expected f64"},
      {"{" + required + R"(, "provider_keys": {"http://a": 5}})", "invalid type: integer `5`, expected a string"},
      {"{" + required + R"(, "provider_keys": null})", "invalid type: null, expected a map"},
      {R"("settings")", "invalid type: string \"settings\", expected struct AiConfig"},
  };
  for (const auto& c : cases) {
    auto config = read_config(c.text);
    // The streamed error text is evaluated only when the expectation fails, so error() is not
    // called on a configuration that was read.
    if (c.error.empty()) {
      EXPECT_TRUE(config.ok()) << c.text << ": " << config.error();
    } else {
      ASSERT_FALSE(config.ok()) << c.text;
      EXPECT_EQ(config.error(), c.error) << c.text;
    }
  }

  // Optional fields that are absent become empty values, and the integer 1 is accepted for the
  // floating-point temperature.
  auto minimal = read_config("{" + required + "}");
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal->temperature, 1.0);
  EXPECT_EQ(minimal->max_tokens, 100u);
  EXPECT_EQ(minimal->system_prompt, "");
  EXPECT_EQ(minimal->search_provider, "");
  EXPECT_TRUE(minimal->provider_keys.empty());
}

TEST(AiConfig, SavedOwnerOnlyWithAllTenKeysInOrder) {
  TempDir home;
  auto dir = home.path() / "quirel";
  // The unknown theme is put in so that the exact text below also proves that it is not carried
  // into the saved file.
  AiConfig config = read_config("{" + std::string(kRequired) + R"(, "theme": "dark"})").value();
  config.provider_keys = {{"http://a/v1", "ka"}};

  ASSERT_TRUE(without_store(dir).save(config).ok());
  // The whole file is compared, so indentation, key order and the absent final newline all count.
  // The temperature was read as 1 and is written as 1.0, and the keys stand in clear because this
  // store is unreachable.
  EXPECT_EQ(slurp(dir / "ai-config.json"),
            "{\n"
            "  \"api_url\": \"http://127.0.0.1:1/v1\",\n"
            "  \"api_key\": \"k\",\n"
            "  \"model\": \"m\",\n"
            "  \"temperature\": 1.0,\n"
            "  \"max_tokens\": 100,\n"
            "  \"system_prompt\": \"\",\n"
            "  \"base_prompt\": \"\",\n"
            "  \"search_api_key\": \"\",\n"
            "  \"search_provider\": \"\",\n"
            "  \"provider_keys\": {\n"
            "    \"http://a/v1\": \"ka\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(mode_of(dir / "ai-config.json"), 0600u);
  // A new AiConfigStore does the loading, so these values can only have come from the file.
  auto loaded = without_store(dir).load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->provider_keys, config.provider_keys);
  EXPECT_EQ(loaded->model, "m");

  // A file an older version left readable by others is narrowed on save.
  ::chmod((dir / "ai-config.json").c_str(), 0644);
  ASSERT_TRUE(without_store(dir).load().has_value());
  ASSERT_TRUE(without_store(dir).save(config).ok());
  EXPECT_EQ(mode_of(dir / "ai-config.json"), 0600u);
}

// With a reachable store the file keeps the settings and the credential store keeps the keys; a
// load puts the two together again.
TEST(AiConfig, KeysLiveInTheCredentialStore) {
  TempDir home;
  auto dir = home.path() / "quirel";
  auto keyring = std::make_shared<MemoryCredentialStore>();
  AiConfigStore store(dir, keyring, {});
  AiConfig config = read_config("{" + std::string(kRequired) + "}").value();
  config.search_api_key = "sk";
  config.provider_keys = {{"http://a/v1", "ka"}, {"http://b/v1", "kb"}};
  ASSERT_TRUE(store.save(config).ok());

  std::string file = slurp(dir / "ai-config.json");
  // The key k is searched for with its quotes, since the bare letter also occurs in field names
  // such as api_key.
  for (const char* key : {"\"k\"", "sk", "ka", "kb"}) EXPECT_EQ(file.find(key), std::string::npos) << key << file;
  // The address stays in the file with an empty value, and the load below returns its key under
  // that same address.
  EXPECT_NE(file.find("\"http://a/v1\": \"\""), std::string::npos) << file;
  EXPECT_EQ(mode_of(dir / "ai-config.json"), 0600u);
  // Each entry is "kind id name": the id tells provider keys, named by their address, from
  // settings keys, named by their field.
  const std::map<std::string, std::string> held = {{"ai-key provider http://a/v1", "ka"},
                                                   {"ai-key provider http://b/v1", "kb"},
                                                   {"ai-key settings api_key", "k"},
                                                   {"ai-key settings search_api_key", "sk"}};
  EXPECT_EQ(held_by(*keyring), held);
  auto loaded = store.load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->api_key, "k");
  EXPECT_EQ(loaded->search_api_key, "sk");
  EXPECT_EQ(loaded->provider_keys, config.provider_keys);

  // Cleared by the user, or with its address forgotten: gone from the store.
  config.search_api_key = "";
  config.provider_keys.erase("http://b/v1");
  ASSERT_TRUE(store.save(config).ok());
  EXPECT_EQ(keyring->values().count({"ai-key", "settings", "search_api_key"}), 0u);
  EXPECT_EQ(keyring->values().count({"ai-key", "provider", "http://b/v1"}), 0u);
  // The key that was not touched must survive, so a save that emptied the whole store would fail
  // here.
  EXPECT_EQ(keyring->values().at({"ai-key", "provider", "http://a/v1"}), "ka");
}

TEST(AiConfig, AKeyInClearIsReadAndMovedIntoTheStoreAtTheNextSave) {
  TempDir home;
  auto dir = home.path() / "quirel";
  home.write("quirel/ai-config.json", R"({"api_url": "u", "api_key": "clear", "model": "m", "temperature": 1,
      "max_tokens": 1, "provider_keys": {"u": "clear-too"}})");
  auto keyring = std::make_shared<MemoryCredentialStore>();
  AiConfigStore store(dir, keyring, {});
  // The credential store is still empty at this point, so the key can only come from the file.
  // Loading alone moves nothing; the save below does.
  auto loaded = store.load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->api_key, "clear");
  EXPECT_EQ(loaded->provider_keys.at("u"), "clear-too");
  ASSERT_TRUE(store.save(*loaded).ok());
  // One search covers both keys, because "clear" is also the beginning of "clear-too".
  EXPECT_EQ(slurp(dir / "ai-config.json").find("clear"), std::string::npos);
  EXPECT_EQ(keyring->values().at({"ai-key", "settings", "api_key"}), "clear");
  EXPECT_EQ(store.load()->provider_keys.at("u"), "clear-too");
}

// An empty key in a save usually means that the user cleared it, and it is then deleted. Here it
// is empty because the load could not read it, and the save has to tell the two apart. The same
// AiConfigStore object therefore serves the load and the saves that follow.
TEST(AiConfig, AKeyTheStoreCannotAnswerIsNeverLost) {
  TempDir home;
  auto dir = home.path() / "quirel";
  auto keyring = std::make_shared<MemoryCredentialStore>();
  std::vector<std::string> notices;
  AiConfigStore store(dir, keyring, [&](std::string_view text) { notices.emplace_back(text); });
  AiConfig config = read_config("{" + std::string(kRequired) + "}").value();
  config.provider_keys = {{"http://a/v1", "ka"}};
  ASSERT_TRUE(store.save(config).ok());
  // A snapshot of the entries after a normal save, against which each later step is compared.
  const auto held = held_by(*keyring);

  // Locked at the load: the keys read as empty, and a save of what the
  // interface got keeps them, whether the store is back or still away.
  keyring->reachable = false;
  auto blind = store.load();
  ASSERT_TRUE(blind.has_value());
  EXPECT_EQ(blind->api_key, "");
  EXPECT_EQ(blind->provider_keys.at("http://a/v1"), "");
  ASSERT_TRUE(store.save(*blind).ok());
  keyring->reachable = true;
  EXPECT_EQ(held_by(*keyring), held);
  // Another field changes, so this is a real save with the store back, and the empty keys in it
  // must still not delete anything.
  blind->model = "other";
  ASSERT_TRUE(store.save(*blind).ok());
  EXPECT_EQ(held_by(*keyring), held);
  EXPECT_EQ(store.load()->api_key, "k");
  // The load and the save both met the unreachable store, yet only one notice is given, and it
  // must not quote the key.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].find("\"k\""), std::string::npos);

  // A store that refuses the write: the key waits for it in memory, never
  // in the file, and reaches it once it takes writes again.
  keyring->refuse_set = true;
  config.api_key = "new";
  ASSERT_TRUE(store.save(config).ok());
  EXPECT_NE(slurp(dir / "ai-config.json").find("\"api_key\": \"\""), std::string::npos);
  EXPECT_EQ(mode_of(dir / "ai-config.json"), 0600u);
  // The file holds an empty value and the store refused the write, so this answer comes from the
  // key waiting in memory.
  EXPECT_EQ(store.load()->api_key, "new");
  keyring->refuse_set = false;
  // The refusal is lifted before the retry, because the retry is itself a write to the store.
  keyring->retry_deferred();
  EXPECT_EQ(held_by(*keyring).at("ai-key settings api_key"), "new");
}

TEST(AiConfig, KeyWithAControlCharacterIsRefusedAndNothingWritten) {
  TempDir home;
  auto dir = home.path() / "quirel";
  AiConfig good = read_config("{" + std::string(kRequired) + "}").value();
  // One bad configuration for each place a key can sit: the main key, the search key and a
  // provider's key.
  std::vector<AiConfig> bad(3, good);
  bad[0].api_key = "k\r\nX-Evil: 1";
  bad[1].search_api_key = "s\x1b";
  bad[2].provider_keys = {{"http://a/v1", "ka\n"}};
  for (const auto& config : bad) {
    auto saved = without_store(dir).save(config);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Failed to save config: an API key must not contain line breaks or control characters");
  }
  // Checked after all three refusals, so none of them left a file. The good configuration then
  // saves to the same folder, which shows that the key was the reason for refusing.
  EXPECT_FALSE(std::filesystem::exists(dir / "ai-config.json"));
  EXPECT_TRUE(without_store(dir).save(good).ok());
}

TEST(AiConfig, LoadAnswersNothingForMissingOrDamagedFiles) {
  TempDir home;
  auto dir = home.path() / "quirel";
  EXPECT_FALSE(without_store(dir).load().has_value());
  home.write("quirel/ai-config.json", "{\"api_url\": ");
  EXPECT_FALSE(without_store(dir).load().has_value());
  // The object by itself would load; what follows it makes the file damaged, so the text must be
  // one JSON value and nothing more.
  home.write("quirel/ai-config.json", "{" + std::string(kRequired) + "} trailing");
  EXPECT_FALSE(without_store(dir).load().has_value());
}

TEST(AiConfig, SaveFailureCarriesTheSystemText) {
  TempDir home;
  // A regular file in place of a parent folder makes creating the folder fail whatever rights the
  // user running the tests has.
  home.write("blocker", "a file where the folder should be");
  auto saved = without_store(home.path() / "blocker" / "quirel").save(AiConfig{});
  ASSERT_FALSE(saved.ok());
  // rfind with position 0 tests only the start of the text, so this is a prefix check.
  EXPECT_EQ(saved.error().rfind("Failed to save config: ", 0), 0u) << saved.error();
  EXPECT_NE(saved.error().find("os error"), std::string::npos) << saved.error();
}

TEST(AiFolderNotes, KeepsTheNewest20PerFolder) {
  TempDir home;
  auto dir = home.path() / "quirel";
  // 21 notes are one more than is kept, so note 1 drops out and the list runs from note 2 to note
  // 21, oldest first.
  for (int i = 1; i <= 21; ++i) ASSERT_TRUE(ai_save_memory(dir, "/work/a", "note " + std::to_string(i)).ok());
  ASSERT_TRUE(ai_save_memory(dir, "/work/b", "other").ok());

  auto notes = ai_load_memories(dir, "/work/a");
  ASSERT_EQ(notes.size(), 20u);
  EXPECT_EQ(notes.front().content, "note 2");
  EXPECT_EQ(notes.back().content, "note 21");
  EXPECT_EQ(ai_load_memories(dir, "/work/b").size(), 1u);
  // Folders are matched by their text: a trailing slash makes a different folder, which has no
  // notes.
  EXPECT_TRUE(ai_load_memories(dir, "/work/a/").empty());
  EXPECT_TRUE(ai_load_memories(dir, "/elsewhere").empty());
}

TEST(AiFolderNotes, SavedAtIsRfc3339WithANumericOffset) {
  using namespace std::chrono;
  struct Case {
    SystemTime at;
    const char* text;
  };
  SystemTime base = sys_days{year{2025} / 1 / 1} + hours{9} + minutes{30};
  // The fraction has no digits, three or six, as the time needs: 250 microseconds become .000250,
  // with the leading zeros kept.
  const Case cases[] = {
      {base, "2025-01-01T09:30:00+00:00"},
      {base + milliseconds{250}, "2025-01-01T09:30:00.250+00:00"},
      {base + microseconds{250}, "2025-01-01T09:30:00.000250+00:00"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the note at index 0 is the one just saved.
    TempDir home;
    ASSERT_TRUE(ai_save_memory(home.path(), "d", "x", c.at).ok());
    EXPECT_EQ(ai_load_memories(home.path(), "d").at(0).created_at, c.text);
  }
}

TEST(AiFolderNotes, AnUnreadableFileIsKeptAsideNotLost) {
  TempDir home;
  auto dir = home.path() / "quirel";
  home.write("quirel/ai-memories.json", "{\"dirs\": {\"/a\": [ broken");
  // Reading a damaged file answers with no notes; the copy is looked for only after the save that
  // would otherwise overwrite it.
  EXPECT_TRUE(ai_load_memories(dir, "/a").empty());

  ASSERT_TRUE(ai_save_memory(dir, "/a", "fresh").ok());
  EXPECT_EQ(slurp(dir / "ai-memories.json.bak"), "{\"dirs\": {\"/a\": [ broken");
  auto notes = ai_load_memories(dir, "/a");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].content, "fresh");
  EXPECT_EQ(slurp(dir / "ai-memories.json").rfind("{\n  \"dirs\": {\n    \"/a\": [\n      {\n        \"content\"", 0),
            0u);

  // Later unreadable copies each get a number of their own.
  for (const char* name : {"ai-memories.json.bak.2", "ai-memories.json.bak.3"}) {
    home.write("quirel/ai-memories.json", std::string("damaged as ") + name);
    // The save sets the damaged text aside under the next number and writes a readable file, which
    // the next round damages again.
    ASSERT_TRUE(ai_save_memory(dir, "/a", "again").ok());
    EXPECT_EQ(slurp(dir / name), std::string("damaged as ") + name);
  }
  // The first copy still has its first content, so later ones did not replace it.
  EXPECT_EQ(slurp(dir / "ai-memories.json.bak"), "{\"dirs\": {\"/a\": [ broken");
}

// The commands find the data folder through HOME, as the application does.
class AiConfigCommands : public ::testing::Test {
 protected:
  AiConfigCommands() : services_(std::make_shared<AppServices>()), app_(services_) {
    const char* home = std::getenv("HOME");
    // The value is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    if (home) saved_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    // The in-memory credential store keeps these tests away from the user's real keyring.
    services_->states.manage<AiConfigStore>(std::make_shared<AiConfigStore>(
        home_.path() / ".local/share/quirel", std::make_shared<MemoryCredentialStore>(), nullptr));
    register_ai_config_commands(table_);
  }
  ~AiConfigCommands() override {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
  }

  // Sends one command and waits for its answer. The callback writes to a local variable, so the
  // tasks must be idle before this returns. A command that never answers yields the failure "no
  // answer" instead of an empty optional.
  CommandResult call(const std::string& name, const Json& args) {
    std::optional<CommandResult> answer;
    command_dispatcher(table_, app_, name, Args(name, args), [&](CommandResult result) { answer = std::move(result); });
    app_.tasks().wait_idle();
    return answer.value_or(fail("no answer"));
  }

  TempDir home_;
  std::optional<std::string> saved_home_;
  CommandTable table_;
  // Must stay above app_, which is initialised from it: members are built in the order of their
  // declaration.
  std::shared_ptr<AppServices> services_;
  AppHandle app_;
};

TEST_F(AiConfigCommands, RoundTripThroughTheDispatcher) {
  auto before = call("ai_load_config", Json::object());
  ASSERT_TRUE(before.ok());
  // Before the first save, loading succeeds with null; a missing configuration is not an error.
  EXPECT_TRUE(before->is_null());

  Json config = Json::parse("{" + std::string(kRequired) + "}");
  ASSERT_TRUE(call("ai_save_config", {{"config", config}}).ok());
  EXPECT_TRUE(std::filesystem::exists(home_.path() / ".local/share/quirel/ai-config.json"));
  auto after = call("ai_load_config", Json::object());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ((*after)["model"], "m");
  EXPECT_EQ((*after)["api_key"], "k");
  // The command returned the key just above, but the file must not contain it.
  EXPECT_EQ(slurp(home_.path() / ".local/share/quirel/ai-config.json").find("\"k\""), std::string::npos);
  EXPECT_EQ((*after)["provider_keys"], OrderedJson::object());

  ASSERT_TRUE(call("ai_save_memory", {{"dir", "/w"}, {"content", "note"}}).ok());
  auto notes = call("ai_load_memories", {{"dir", "/w"}});
  ASSERT_TRUE(notes.ok());
  ASSERT_EQ(notes->size(), 1u);
  EXPECT_EQ((*notes)[0]["content"], "note");
}

TEST_F(AiConfigCommands, BadArgumentsAreRefusedByTheCommandLayer) {
  Json config = Json::parse("{" + std::string(kRequired) + "}");
  // The argument config is present but incomplete, so the error names the argument and then the
  // field. The second call lacks a whole argument and gets the other wording.
  config.erase("model");
  auto saved = call("ai_save_config", {{"config", config}});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "invalid args `config` for command `ai_save_config`: missing field `model`");
  auto note = call("ai_save_memory", {{"dir", "/w"}});
  ASSERT_FALSE(note.ok());
  EXPECT_EQ(note.error(), "command ai_save_memory missing required key content");
}

}  // namespace
}  // namespace quirel
