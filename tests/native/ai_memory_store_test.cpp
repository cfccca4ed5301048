/*
 * Checks a memory store that keeps one JSON file per memory in a folder named after its kind, plus
 * an index.json that lists them all. The tests work from both sides: they call the store and read
 * the files it wrote, or they plant files and see how the store reacts. Opening the store is what
 * creates the folders and loads or rebuilds the index, so planted index contents must be in place
 * before that. Saving can also evict, which the tests provoke with an index that is already full.
 */
#include "ai/memory/store.h"

#include <gtest/gtest.h>

#include "framework/utf8.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;

// Every memory carries the same tag, which lets the search test show that tags are not matched.
// The access time can be set because it decides between equal importances.
Memory memory(std::string id, std::string content, MemoryType type, float importance, int64_t accessed_at = 100) {
  Memory m;
  m.id = std::move(id);
  m.content = std::move(content);
  m.memory_type = type;
  m.importance = importance;
  m.metadata = {{"tag"}, "ai_assistant", std::nullopt};
  m.created_at = 100;
  m.accessed_at = accessed_at;
  return m;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
// caller gets a null pointer.
std::shared_ptr<FileMemoryStore> open_store(const fs::path& dir) {
  auto store = FileMemoryStore::create(dir);
  EXPECT_TRUE(store.ok()) << store.error();
  return store.ok() ? *store : nullptr;
}

// Keeps the order, so comparing ids also checks the sorting.
std::vector<std::string> ids(const std::vector<Memory>& memories) {
  std::vector<std::string> out;
  for (const auto& m : memories) out.push_back(m.id);
  return out;
}

TEST(MemoryStore, AnEmptyFolderGetsTheKindFoldersAndAnEmptyIndex) {
  TempDir dir;
  // Only the effect on the folder matters here; the returned store is not needed.
  open_store(dir.path());
  for (const char* kind : {"core", "episodic", "procedural", "semantic"}) {
    EXPECT_TRUE(fs::is_directory(dir.path() / kind)) << kind;
  }
  EXPECT_EQ(slurp(dir.path() / "index.json"), "{\n  \"version\": 1,\n  \"memories\": {}\n}");
}

TEST(MemoryStore, SavesOneFilePerMemoryInItsKindFolder) {
  TempDir dir;
  auto store = open_store(dir.path());
  // An empty id asks the store to make one, which save() returns.
  Memory note = memory("", "likes tea", MemoryType::Episodic, 0.3f);
  note.metadata.workspace_path = "/w";
  auto id = store->save(note);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ(*id, lower_case(*id));

  // The whole text is compared, so key order and indentation are part of the format. The
  // importance must be written as 0.3, not as the longer number that a float gives when widened to
  // double.
  EXPECT_EQ(slurp(dir.path() / "episodic" / (*id + ".json")),
            "{\n"
            "  \"id\": \"" + *id + "\",\n"
            "  \"content\": \"likes tea\",\n"
            "  \"memory_type\": \"episodic\",\n"
            "  \"importance\": 0.3,\n"
            "  \"metadata\": {\n"
            "    \"tags\": [\n"
            "      \"tag\"\n"
            "    ],\n"
            "    \"source\": \"ai_assistant\",\n"
            "    \"workspace_path\": \"/w\"\n"
            "  },\n"
            "  \"created_at\": 100,\n"
            "  \"accessed_at\": 100,\n"
            "  \"access_count\": 0\n"
            "}");
  // The index repeats only what is needed to pick memories: kind, importance, folder and tags. The
  // content is in the memory's own file alone.
  EXPECT_EQ(slurp(dir.path() / "index.json"),
            "{\n  \"version\": 1,\n  \"memories\": {\n    \"" + *id +
                "\": {\n      \"type\": \"episodic\",\n      \"importance\": 0.3,\n      \"workspace\": \"/w\",\n"
                "      \"tags\": [\n        \"tag\"\n      ]\n    }\n  }\n}");

  // Saving under an existing id replaces the content.
  ASSERT_TRUE(store->save(memory(*id, "likes green tea", MemoryType::Episodic, 0.5f)).ok());
  auto again = store->get_by_id(*id);
  ASSERT_TRUE(again.ok() && again->has_value());
  EXPECT_EQ((*again)->content, "likes green tea");
}

TEST(MemoryStore, IndexIsRebuiltFromTheFilesWhenMissingOrDamaged) {
  TempDir dir;
  {
    // The inner scope closes this store before its index is removed or damaged.
    auto store = open_store(dir.path());
    ASSERT_TRUE(store->save(memory("a", "alpha", MemoryType::Core, 0.9f)).ok());
    ASSERT_TRUE(store->save(memory("b", "beta", MemoryType::Semantic, 0.5f)).ok());
  }
  std::string index = slurp(dir.path() / "index.json");
  // A file in the core folder that names another kind and id.
  Memory stray = memory("stray", "elsewhere", MemoryType::Episodic, 0.4f);
  dir.write("core/c.json", dump_pretty(to_json(stray)));
  // Neither this file nor the broken JSON below may stop the rebuild; both are left out of the
  // index.
  dir.write("core/ignored.txt", "not a memory");
  dir.write("semantic/broken.json", "{");

  // The empty string stands for deleting the file. The last text is valid JSON but has no version,
  // and that counts as damaged too.
  for (const char* damage : {"", "not json", "{\"memories\": {}}"}) {
    if (*damage) {
      dir.write("index.json", damage);
    } else {
      fs::remove(dir.path() / "index.json");
    }
    auto store = open_store(dir.path());
    auto rebuilt = Json::parse(slurp(dir.path() / "index.json"));
    EXPECT_EQ(rebuilt["version"], 1) << damage;
    // The three are a, b and stray.
    EXPECT_EQ(rebuilt["memories"].size(), 3u) << damage;
    EXPECT_EQ(rebuilt["memories"]["a"], Json::parse(index)["memories"]["a"]) << damage;
    EXPECT_EQ(rebuilt["memories"]["stray"]["type"], "episodic") << damage;
    // The rebuilt index takes id and kind from the file's content. The lookup therefore finds the
    // entry but looks for the file in the episodic folder under the name stray, where there is
    // none, and reports a read error instead of "not found".
    auto lost = store->get_by_id("stray");
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().rfind("Failed to read memory stray: ", 0), 0u) << lost.error();
  }
}

// The store is filled through index.json: eviction reads only the index.
void write_full_index(const TempDir& dir, const std::vector<std::pair<std::string, IndexEntry>>& extra) {
  MemoryIndex index;
  for (size_t i = index.memories.size(); i + extra.size() < 500; ++i) {
    index.memories.emplace("keep-" + std::to_string(i), IndexEntry{"semantic", 0.9f, std::nullopt, {}});
  }
  for (const auto& [id, entry] : extra) index.memories.emplace(id, entry);
  // The folders must exist already, because callers plant memory files before the store is opened.
  for (const char* kind : {"core", "episodic", "procedural", "semantic"}) dir.mkdir(kind);
  dir.write("index.json", dump_pretty(to_json(index)));
}

TEST(MemoryStore, EvictionAbove500RemovesOnlyLowEpisodicMemories) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, IndexEntry>> present;
    Memory saved;
    std::vector<std::string> evicted;
    size_t remaining;
  };
  auto episodic = [](float importance) { return IndexEntry{"episodic", importance, std::nullopt, {}}; };
  // Each save makes 501 entries, so one eviction is enough and only the lowest candidate goes,
  // even if it is the memory just saved. Candidates are episodic and strictly below 0.3. If there
  // is none, the store stays at 501.
  const Case cases[] = {
      {"the new one is the lowest", {{"old", episodic(0.2f)}}, memory("new", "n", MemoryType::Episodic, 0.1f),
       {"new"}, 500},
      {"exactly one of two candidates", {{"low", episodic(0.1f)}, {"lower", episodic(0.05f)}},
       memory("new", "n", MemoryType::Core, 0.9f), {"lower"}, 500},
      {"0.3 is never evicted", {{"edge", episodic(0.3f)}}, memory("new", "n", MemoryType::Episodic, 0.3f), {}, 501},
      {"0.2999 is", {{"almost", episodic(0.2999f)}}, memory("new", "n", MemoryType::Semantic, 0.9f), {"almost"}, 500},
      {"other kinds never", {{"core-low", IndexEntry{"core", 0.0f, std::nullopt, {}}}},
       memory("new", "n", MemoryType::Procedural, 0.0f), {}, 501},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_full_index(dir, c.present);
    // The content does not matter, as eviction goes by the index; the file is there so that its
    // removal can be seen.
    for (const auto& [id, entry] : c.present) dir.write(entry.type + "/" + id + ".json", "{}");
    auto store = open_store(dir.path());
    auto id = store->save(c.saved);
    ASSERT_TRUE(id.ok()) << c.name;
    // The save succeeds and returns the id even in the first case, where the new memory is evicted
    // at once.
    EXPECT_EQ(*id, c.saved.id) << c.name;

    auto index = Json::parse(slurp(dir.path() / "index.json"));
    EXPECT_EQ(index["memories"].size(), c.remaining) << c.name;
    for (const auto& gone : c.evicted) {
      EXPECT_FALSE(index["memories"].contains(gone)) << c.name << ": " << gone;
      // The folder can be fixed here because only episodic memories are ever evicted.
      EXPECT_FALSE(fs::exists(dir.path() / "episodic" / (gone + ".json"))) << c.name << ": " << gone;
    }
    for (const auto& [present, entry] : c.present) {
      // Entries that were not expected to go must still be in the index, so an eviction of the
      // wrong one is noticed as well.
      bool evicted = std::find(c.evicted.begin(), c.evicted.end(), present) != c.evicted.end();
      EXPECT_EQ(index["memories"].contains(present), !evicted) << c.name << ": " << present;
    }
  }
}

TEST(MemoryStore, SearchOrderAndMatching) {
  TempDir dir;
  auto store = open_store(dir.path());
  ASSERT_TRUE(store->save(memory("low", "the build uses ninja", MemoryType::Semantic, 0.2f)).ok());
  ASSERT_TRUE(store->save(memory("old", "Ninja is fast", MemoryType::Episodic, 0.7f, 100)).ok());
  ASSERT_TRUE(store->save(memory("new", "ninja again", MemoryType::Core, 0.7f, 200)).ok());
  ASSERT_TRUE(store->save(memory("umlaut", "ÄRGER MIT DEM ZUG", MemoryType::Procedural, 0.5f)).ok());

  struct Case {
    const char* query;
    size_t limit;
    std::vector<std::string> found;
  };
  // Results are ordered by importance, highest first, and equal ones by last access, so new (200)
  // comes before old (100). An empty query matches everything, and a limit of 0 returns nothing.
  // The case of letters is ignored beyond ASCII too, as the umlaut shows.
  const Case cases[] = {
      {"", 10, {"new", "old", "umlaut", "low"}},
      {"", 2, {"new", "old"}},
      {"NINJA", 10, {"new", "old", "low"}},
      {"ärger", 10, {"umlaut"}},
      {"tag", 10, {}},  // tags are not searched
      {"ninja", 0, {}},
  };
  for (const auto& c : cases) {
    auto found = store->search(c.query, c.limit);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(ids(*found), c.found) << c.query << " / " << c.limit;
  }
}

TEST(MemoryStore, UnreadableFilesAreSkippedBySearch) {
  TempDir dir;
  auto store = open_store(dir.path());
  ASSERT_TRUE(store->save(memory("fine", "text", MemoryType::Episodic, 0.5f)).ok());
  ASSERT_TRUE(store->save(memory("huge", "text", MemoryType::Episodic, 0.5f)).ok());
  auto file = dir.path() / "episodic" / "huge.json";
  auto json = Json::parse(slurp(file));
  // This is one more than twice the largest signed 32-bit number, so the file is valid JSON but
  // not a valid memory. The index still lists it.
  json["access_count"] = 4294967295u;
  dir.write("episodic/huge.json", json.dump());

  auto found = store->search("text", 10);
  ASSERT_TRUE(found.ok());
  // Search passes over the bad file and returns the rest, while asking for it by id reports why it
  // cannot be read.
  EXPECT_EQ(ids(*found), std::vector<std::string>{"fine"});
  auto direct = store->get_by_id("huge");
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), "Failed to parse memory huge: invalid value: integer `4294967295`, expected i32");
}

TEST(MemoryStore, CoreMemoriesUpdatesAndDeletes) {
  TempDir dir;
  auto store = open_store(dir.path());
  // Core memories are listed whatever their folder, so this one must appear although it belongs to
  // /other.
  Memory elsewhere = memory("c1", "from another folder", MemoryType::Core, 0.6f);
  elsewhere.metadata.workspace_path = "/other";
  ASSERT_TRUE(store->save(elsewhere).ok());
  ASSERT_TRUE(store->save(memory("c2", "top", MemoryType::Core, 0.9f)).ok());
  // The highest importance of the three, to show that the list goes by kind first.
  ASSERT_TRUE(store->save(memory("e1", "not core", MemoryType::Episodic, 1.0f)).ok());
  auto core = store->get_core_memories();
  ASSERT_TRUE(core.ok());
  EXPECT_EQ(ids(*core), (std::vector<std::string>{"c2", "c1"}));

  // The new value has to reach both places: the order of the core list and the entry in
  // index.json. Raising c1 from 0.6 to 0.95 puts it ahead of c2 with 0.9.
  ASSERT_TRUE(store->update_importance("c1", 0.95f).ok());
  EXPECT_EQ(ids(store->get_core_memories().value()), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(Json::parse(slurp(dir.path() / "index.json"))["memories"]["c1"]["importance"], 0.95);
  EXPECT_EQ(store->update_importance("nope", 0.1f).error(), "Memory not found: nope");

  ASSERT_TRUE(store->delete_memory("c1").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "core" / "c1.json"));
  // Looking up an unknown id succeeds with an empty result, while updating or deleting one is an
  // error.
  EXPECT_FALSE(store->get_by_id("c1").value().has_value());
  EXPECT_EQ(store->delete_memory("c1").error(), "Memory not found: c1");
}

TEST(MemoryStore, IdsThatWouldLeaveTheFolderAreRefused) {
  TempDir dir;
  // The store sits one level down, so that from its core folder the id would lead to outside.json
  // directly in the temporary folder, where the test can look for it.
  auto store = open_store(dir.path() / "memories");
  auto saved = store->save(memory("../../outside", "x", MemoryType::Core, 0.5f));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Invalid memory id: ../../outside");
  EXPECT_FALSE(fs::exists(dir.path() / "outside.json"));
}

TEST(MemoryStore, CreationFailsWhereAFileBlocksTheFolder) {
  TempDir dir;
  // With a file in the way the first kind folder, core, cannot be created. The rest of the message
  // comes from the system, so only its start is compared.
  dir.write("memories", "a file");
  auto store = FileMemoryStore::create(dir.path() / "memories");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().rfind("Failed to create memory directory core: ", 0), 0u) << store.error();
}

TEST(MemoryType, FromStrIsLenientOnlyAboutCase) {
  struct Case {
    const char* text;
    std::optional<MemoryType> type;
  };
  // Upper and lower case are treated alike, but spaces are not trimmed, so " core" is refused.
  const Case cases[] = {
      {"Core", MemoryType::Core},
      {"EPISODIC", MemoryType::Episodic},
      {"procedural", MemoryType::Procedural},
      {" core", std::nullopt},
      {"fact", std::nullopt},
  };
  for (const auto& c : cases) {
    auto type = memory_type_from_str(c.text);
    if (c.type) {
      ASSERT_TRUE(type.ok()) << c.text;
      EXPECT_EQ(*type, *c.type) << c.text;
    } else {
      ASSERT_FALSE(type.ok()) << c.text;
      EXPECT_EQ(type.error(), std::string("Invalid memory type: ") + c.text);
    }
  }
  // Reading the kind from JSON is stricter: only the lower-case names are accepted, and a value
  // that is not a string gets a different error from an unknown name.
  auto strict = read_json_as<MemoryType>(Json("Core"));
  EXPECT_EQ(strict.error(), "unknown variant `Core`, expected one of `core`, `episodic`, `procedural`, `semantic`");
  EXPECT_EQ(read_json_as<MemoryType>(Json(5)).error(), "invalid type: integer `5`, expected variant identifier");
}

}  // namespace
}  // namespace quirel
