#include "bm25/bm25.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "shell/commands/bm25_commands.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

class Bm25Test : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& contents) { temp_.write(relative, contents); }

  Bm25Index index_root() {
    std::vector<fs::path> files;
    bm25::collect_files(root_, 0, files);
    return Bm25Index::build(root_, files);
  }

  std::vector<std::string> indexed_paths() {
    std::vector<std::string> paths;
    auto index = index_root();
    for (const auto& document : index.documents()) {
      if (paths.empty() || paths.back() != document.path) paths.push_back(document.path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  testing::TempDir temp_;
  const fs::path& root_ = temp_.path();
};

TEST(Bm25Tokenize, CutsWordsAndCjkCharacters) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"Hello, World_1! x-y", {"hello", "world_1", "x", "y"}},
      {"...--- !!", {}},
      {"", {}},
      {"你好world 日本", {"你", "好", "world", "日", "本"}},
      {"ひらがなカタカナ。", {"ひ", "ら", "が", "な", "カ", "タ", "カ", "ナ", "。"}},
      {"ΣΟΦΟΣ Straße", {"σοφος", "straße"}},  // full lower-casing: final sigma
      {"x² ١٢٣ Ⅻ", {"x²", "١٢٣", "ⅻ"}},  // all numeric categories join runs
      {"tab\there\r\nnext", {"tab", "here", "next"}},
  };
  for (const auto& c : cases) EXPECT_EQ(bm25::tokenize(c.text), c.tokens) << c.text;
}

TEST_F(Bm25Test, ChunksOfThirtyLines) {
  std::string forty;
  for (int line = 1; line <= 40; ++line) forty += line == 35 ? "needle here\r\n" : "line " + std::to_string(line) + "\n";
  write("doc.md", forty);
  write("blank.md", "\n\n  \n---\n");
  write("empty.txt", "");
  auto index = index_root();

  ASSERT_EQ(index.documents().size(), 2u);
  EXPECT_EQ(index.documents()[0].start_line, 0u);
  EXPECT_EQ(index.documents()[0].line_count, 30u);
  EXPECT_EQ(index.documents()[1].start_line, 30u);
  EXPECT_EQ(index.documents()[1].line_count, 10u);
  EXPECT_EQ(index.documents()[1].token_count, 20u);
  EXPECT_TRUE(index.documents()[1].content.starts_with("line 31\nline 32\n"));
  EXPECT_NE(index.documents()[1].content.find("line 34\nneedle here\nline 36"), std::string::npos);
  EXPECT_TRUE(index.documents()[1].content.ends_with("line 40"));

  auto hits = index.search("NEEDLE", 5);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, "doc.md");
  EXPECT_EQ(hits[0].start_line, 31u);
  EXPECT_EQ(hits[0].end_line, 40u);
}

TEST_F(Bm25Test, CollectsOnlyIndexableFiles) {
  for (const char* name : {"NOTES.MD", ".env", "prod.env", ".eslintrc.json", "main.rs", "picture.png",
                           "node_modules/dep.md", "target/out.md", "build/out.md", "dist/out.md", ".git/HEAD.md",
                           ".hidden/secret.md", "src/lib.ts", "a/b/c/d/e/f/g/h/deep8.md", "a/b/c/d/e/f/g/h/i/deep9.md"}) {
    write(name, "word");
  }
  write("exact.md", std::string(524288, 'a'));
  write("over.md", std::string(524289, 'a'));
  write("gbk.txt", "\xc4\xe3\xba\xc3");
  write("utf16.txt", std::string("\xff\xfe" "a\0b\0", 6));
  fs::create_symlink(root_ / "main.rs", root_ / "link.md");
  fs::create_directory_symlink(root_ / "src", root_ / "linked");

  EXPECT_EQ(indexed_paths(), (std::vector<std::string>{".eslintrc.json", "a/b/c/d/e/f/g/h/deep8.md", "exact.md",
                                                        "main.rs", "prod.env", "src/lib.ts"}));
}

TEST_F(Bm25Test, FilesOfAFolderComeBeforeItsSubFolders) {
  write("sub/inner.md", "word");
  write("top.md", "word");
  std::vector<fs::path> files;
  bm25::collect_files(root_, 0, files);
  EXPECT_EQ(files, (std::vector<fs::path>{root_ / "top.md", root_ / "sub/inner.md"}));
}

TEST_F(Bm25Test, KeepsTheFirstTwoThousandFilesOfTheCollectionOrder) {
  for (int i = 0; i < 2500; ++i) write("f" + std::to_string(i) + ".txt", "word");
  std::vector<fs::path> listed;
  for (const auto& entry : fs::directory_iterator(root_)) listed.push_back(entry.path());
  listed.resize(2000);

  std::vector<fs::path> files;
  bm25::collect_files(root_, 0, files);
  EXPECT_EQ(files, listed);
  EXPECT_EQ(index_root().documents().size(), 2000u);
}

// Three chunks: a.md [apple banana apple] (3 tokens), b.txt [banana cherry]
// (2), c.md [cherry cherry cherry date] (4); N = 3, avgdl = 3.
class Bm25Scores : public Bm25Test {
 protected:
  void SetUp() override {
    Bm25Test::SetUp();
    write("a.md", "Apple banana\napple");
    write("b.txt", "banana, cherry");
    write("c.md", "cherry cherry cherry date");
    ASSERT_TRUE(bm25_init(state_, root_.string()));
  }

  std::vector<std::pair<std::string, double>> scores(const std::string& query, std::optional<uint64_t> top_k = {}) {
    auto hits = bm25_search(state_, query, top_k);
    EXPECT_TRUE(hits);
    std::vector<std::pair<std::string, double>> out;
    for (const auto& hit : *hits) out.emplace_back(hit.path, hit.score);
    return out;
  }

  Bm25State state_;
};

void expect_scores(const std::vector<std::pair<std::string, double>>& actual,
                   const std::vector<std::pair<std::string, double>>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].first, expected[i].first);
    EXPECT_NEAR(actual[i].second, expected[i].second, 1e-12) << actual[i].first;
  }
}

TEST_F(Bm25Scores, MatchHandComputedValues) {
  // idf(df 1) = ln(2.5 / 1.5 + 1) = ln(8/3); idf(df 2) = ln(1.5 / 2.5 + 1) = ln(1.6).
  // Length factor (dl * 0.75 / 3 + 0.25) * 1.2: dl 3 -> 1.2, dl 2 -> 0.9, dl 4 -> 1.5.
  const double idf1 = std::log(8.0 / 3.0), idf2 = std::log(1.6);
  expect_scores(scores("apple"), {{"a.md", idf1 * (2 * 2.2 / (1.2 + 2))}});
  expect_scores(scores("banana"), {{"b.txt", idf2 * (2.2 / (0.9 + 1))}, {"a.md", idf2 * (2.2 / (1.2 + 1))}});
  expect_scores(scores("cherry"), {{"c.md", idf2 * (3 * 2.2 / (1.5 + 3))}, {"b.txt", idf2 * (2.2 / (0.9 + 1))}});
  expect_scores(scores("apple date"),
                {{"a.md", idf1 * (4.4 / 3.2)}, {"c.md", idf1 * (2.2 / (1.5 + 1))}});
  // A repeated query word counts twice.
  expect_scores(scores("banana BANANA"),
                {{"b.txt", 2 * idf2 * (2.2 / (0.9 + 1))}, {"a.md", 2 * idf2 * (2.2 / (1.2 + 1))}});
  expect_scores(scores("cherry", 1), {{"c.md", idf2 * (3 * 2.2 / (1.5 + 3))}});
  EXPECT_TRUE(scores("?!, ...").empty());
  EXPECT_TRUE(scores("").empty());
  EXPECT_TRUE(scores("unknown").empty());
}

TEST_F(Bm25Scores, RebuildReplacesAndAFailedOneKeepsTheIndex) {
  EXPECT_EQ(bm25_init(state_, (root_ / "a.md").string()).error(), "Not a directory");
  EXPECT_EQ(bm25_init(state_, (root_ / "missing").string()).error(), "Not a directory");
  EXPECT_EQ(scores("apple").size(), 1u);

  fs::remove(root_ / "a.md");
  ASSERT_TRUE(bm25_init(state_, root_.string() + "/"));
  EXPECT_TRUE(scores("apple").empty());
  EXPECT_EQ(scores("banana").at(0).first, "b.txt");
}

TEST_F(Bm25Test, ProtectedFilesAreNeverIndexedEvenThroughALink) {
  write(".config/gh/hosts.md", "oauth_token sekrit");
  write("work/notes.md", "sekrit plans");
  fs::create_symlink(root_ / ".config/gh", root_ / "work/gh");
  Bm25State state;
  for (const auto& dir : {root_ / "work/gh", root_ / ".config/gh", root_ / ".config"}) {
    ASSERT_TRUE(bm25_init(state, dir.string())) << dir;
    EXPECT_TRUE(bm25_search(state, "sekrit", 10)->empty()) << dir;
  }
  ASSERT_TRUE(bm25_init(state, (root_ / "work").string()));
  auto hits = bm25_search(state, "sekrit", 10).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].path, "notes.md");
}

TEST_F(Bm25Test, SearchBeforeAnyIndex) {
  Bm25State state;
  EXPECT_FALSE(state.has_index());
  EXPECT_EQ(bm25_search(state, "word", {}).error(), "Search index not initialized");
  ASSERT_TRUE(bm25_init(state, root_.string()));
  EXPECT_TRUE(state.has_index());
  EXPECT_TRUE(bm25_search(state, "word", {})->empty());
}

TEST_F(Bm25Test, EqualScoresKeepCollectionOrderAndDefaultToFive) {
  for (int i = 0; i < 7; ++i) write("same" + std::to_string(i) + ".md", "same words");
  Bm25State state;
  ASSERT_TRUE(bm25_init(state, root_.string()));
  std::vector<fs::path> order;
  bm25::collect_files(root_, 0, order);

  auto hits = bm25_search(state, "same", {});
  ASSERT_EQ(hits->size(), 5u);
  for (size_t i = 0; i < hits->size(); ++i) {
    EXPECT_EQ((*hits)[i].path, order[i].filename().string());
    EXPECT_EQ((*hits)[i].score, (*hits)[0].score);
  }
  EXPECT_EQ(bm25_search(state, "same", 10)->size(), 7u);
}

TEST_F(Bm25Test, ChineseQueryScoresChunksWithEitherIdeograph) {
  write("both.md", "你好世界");
  write("ni.md", "你们");
  write("hao.md", "很好abc");
  write("none.md", "世界abc");
  Bm25State state;
  ASSERT_TRUE(bm25_init(state, root_.string()));
  auto hits = bm25_search(state, "你好", 10);
  std::vector<std::string> paths;
  for (const auto& hit : *hits) paths.push_back(hit.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"both.md", "hao.md", "ni.md"}));
  EXPECT_EQ(bm25_search(state, "ABC", 10)->size(), 2u);  // a Latin word beside ideographs is its own token
}

TEST(Bm25Json, SearchResultKeepsFieldOrder) {
  OrderedJson json = bm25::SearchResult{"a.md", "text", 31, 40, 1.5};
  EXPECT_EQ(dump_compact(json), R"({"path":"a.md","content":"text","start_line":31,"end_line":40,"score":1.5})");
}

TEST_F(Bm25Test, CommandsSearchTheApplicationsIndex) {
  write("a.md", "alpha beta");
  auto services = std::make_shared<AppServices>();
  services->states.manage(std::make_shared<Bm25State>());
  AppHandle app(services);
  CommandTable table;
  register_bm25_commands(table);
  auto call = [&](const std::string& name, const std::string& args) {
    CommandResult result = fail("not answered");
    command_dispatcher(table, app, name, Args(name, parse_json(args).value()), [&](CommandResult r) { result = r; });
    return result;
  };

  EXPECT_EQ(call("bm25_search", R"({"query": "alpha"})").error(), "Search index not initialized");
  EXPECT_EQ(call("bm25_init", R"({"dir": ")" + root_.string() + "/a.md\"}").error(), "Not a directory");
  EXPECT_EQ(call("bm25_init", R"({"dir": ")" + root_.string() + R"("})").value(), nullptr);
  auto hits = call("bm25_search", R"({"query": "alpha", "topK": null})");
  ASSERT_EQ(hits.value().size(), 1u);
  EXPECT_EQ(hits.value()[0].begin().key(), "path");
  EXPECT_EQ(call("bm25_search", R"({"query": "alpha", "topK": 0})").value().size(), 0u);
  EXPECT_EQ(call("bm25_search", R"({"query": "alpha", "topK": -1})").error(),
            "invalid args `topK` for command `bm25_search`: invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace quirel
