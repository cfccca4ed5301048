#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ai/tools/writing_tools.h"
#include "tools_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

class WritingTools : public testing::ToolsTest {
 protected:
  ToolResult edit(const std::string& path, Json edits) {
    return result("edit_file", Json{{"path", path}, {"edits", std::move(edits)}});
  }
  static Json replace(int start, int end, Json content) {
    return {{"action", "replace"}, {"line_start", start}, {"line_end", end}, {"content", std::move(content)}};
  }
  static Json insert(int start, std::string content) {
    return {{"action", "insert"}, {"line_start", start}, {"content", content}};
  }
  static Json remove(int start, int end) { return {{"action", "delete"}, {"line_start", start}, {"line_end", end}}; }
};

TEST_F(WritingTools, WriteFileChecksInOrder) {
  struct Case {
    std::string workspace;
    Json arguments;
    std::string content;
  };
  const std::string in = ws();
  const Case cases[] = {
      {"", Json{{"path", ""}}, "Cannot write files: no workspace directory is open."},
      {in, Json{{"content", "x"}}, "Please provide a file path"},
      {in, Json{{"path", "big.md"}, {"content", std::string(1048577, 'x')}}, "Content too large: 1048577 bytes (max 1MB)"},
      {in, Json{{"path", ".env"}}, "Cannot write to sensitive path: .env"},
      {in, Json{{"path", "config/.env.local"}}, "Cannot write to sensitive path: config/.env.local"},
      {in, Json{{"path", ".git/hooks/x"}}, "Cannot write to sensitive path: .git/hooks/x"},
      {in, Json{{"path", "Backup/.SSH/key"}}, "Cannot write to sensitive path: Backup/.SSH/key"},
      {in, Json{{"path", ".gitignore"}}, "Cannot write to dotfile: .gitignore"},
      {in, Json{{"path", "../x.md"}}, denied("../x.md")},
  };
  for (const auto& c : cases) {
    auto written = result_in(c.workspace, "write_file", c.arguments);
    EXPECT_EQ(written.content, c.content) << c.arguments.dump().substr(0, 80);
    EXPECT_TRUE(written.is_error);
  }
  EXPECT_FALSE(fs::exists(workspace.path().parent_path() / "x.md"));

  auto ignore = result("write_file", Json{{"path", "./.gitignore"}, {"content", "build/\n"}});
  EXPECT_EQ(ignore.content, "File written: " + ws() + "/.gitignore (7 bytes)");
  EXPECT_FALSE(ignore.is_error);
  auto chinese = result("write_file", Json{{"path", "report.md"}, {"content", "报告书"}});
  EXPECT_EQ(chinese.content, "File written: " + ws() + "/report.md (9 bytes)");
  EXPECT_EQ(slurp(workspace.path() / "report.md"), "报告书");
  auto full = result("write_file", Json{{"path", "full.md"}, {"content", std::string(1048576, 'x')}});
  EXPECT_FALSE(full.is_error) << full.content;
  auto nested = result("write_file", Json{{"path", "output/html/analysis.html"}, {"content", "<p>\r\n"}});
  EXPECT_EQ(nested.content, "File written: " + ws() + "/output/html/analysis.html (5 bytes)");
  EXPECT_EQ(slurp(workspace.path() / "output/html/analysis.html"), "<p>\r\n");
}

TEST_F(WritingTools, WriteFileNeverLeavesTheWorkspaceThroughALink) {
  testing::TempDir outside;
  fs::create_symlink(outside.path() / "planted.sh", workspace.path() / "run.sh");
  fs::create_symlink(outside.path() / "nowhere", workspace.path() / "out");
  EXPECT_EQ(result("write_file", Json{{"path", "run.sh"}, {"content", "x"}}).content, denied("run.sh"));
  EXPECT_TRUE(result("write_file", Json{{"path", "out/x.md"}, {"content", "x"}}).content.starts_with("Failed to create directory: "));
  EXPECT_FALSE(fs::exists(outside.path() / "planted.sh"));
  EXPECT_FALSE(fs::exists(outside.path() / "nowhere"));

  // A link to a place inside is written through, and the link stays.
  workspace.write("real.md", "old");
  fs::create_symlink(workspace.path() / "real.md", workspace.path() / "alias.md");
  EXPECT_EQ(result("write_file", Json{{"path", "alias.md"}, {"content", "new"}}).content,
            "File written: " + ws() + "/real.md (3 bytes)");
  EXPECT_EQ(slurp(workspace.path() / "real.md"), "new");
  EXPECT_TRUE(fs::is_symlink(workspace.path() / "alias.md"));
}

TEST_F(WritingTools, NeverWritesARepositoryOrAProtectedPlaceWhateverThePathLooksLike) {
  workspace.write(".git/config", "[core]\n");
  workspace.write(".ssh/authorized_keys", "ssh-ed25519 A\n");
  workspace.write("sub/keep.md", "x");
  fs::create_symlink(".git/config", workspace.path() / "gc");
  fs::create_symlink(".git", workspace.path() / "repo");
  fs::create_symlink(".ssh/authorized_keys", workspace.path() / "keys");
  fs::create_symlink(".envrc", workspace.path() / "dangling");
  workspace.write("linked/.git", "gitdir: repository\n");
  workspace.write("linked/repository/config", "[core]\n");
  struct Case {
    const char* tool;
    const char* path;
    const char* answer;
  };
  const Case cases[] = {
      {"write_file", "./.git", "Cannot write to sensitive path: ./.git"},
      {"write_file", "sub/.git", "Cannot write to sensitive path: sub/.git"},
      {"write_file", "sub/.GIT", "Cannot write to sensitive path: sub/.GIT"},
      {"write_file", "new/.git/config", "Cannot write to sensitive path: new/.git/config"},
      {"write_file", "gc", "Cannot write to sensitive path: gc"},
      {"write_file", "repo/hooks/pre-commit", "Cannot write to sensitive path: repo/hooks/pre-commit"},
      {"write_file", "sub/../repo/config", "Cannot write to sensitive path: sub/../repo/config"},
      {"write_file", "keys", "Cannot write to sensitive path: keys"},
      {"write_file", "dangling", "Cannot write to sensitive path: dangling"},
      {"edit_file", "gc", "Cannot edit sensitive path: gc"},
      {"edit_file", "repo/config", "Cannot edit sensitive path: repo/config"},
      {"edit_file", "keys", "Cannot edit sensitive path: keys"},
      // the folder that a .git file names
      {"write_file", "linked/repository/config", "Cannot write to sensitive path: linked/repository/config"},
      {"write_file", "linked/repository/hooks/pre-commit",
       "Cannot write to sensitive path: linked/repository/hooks/pre-commit"},
      {"edit_file", "linked/repository/config", "Cannot edit sensitive path: linked/repository/config"},
  };
  for (const auto& c : cases) {
    Json arguments{{"path", c.path}, {"content", "gitdir: g\n"}, {"edits", Json::array({insert(1, "x")})}};
    auto answer = result(c.tool, arguments);
    EXPECT_EQ(answer.content, c.answer) << c.tool << " " << c.path;
    EXPECT_TRUE(answer.is_error);
  }
  EXPECT_EQ(slurp(workspace.path() / ".git/config"), "[core]\n");
  EXPECT_EQ(slurp(workspace.path() / "linked/repository/config"), "[core]\n");
  EXPECT_FALSE(fs::exists(workspace.path() / "linked/repository/hooks"));
  EXPECT_EQ(slurp(workspace.path() / ".ssh/authorized_keys"), "ssh-ed25519 A\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(workspace.path() / "sub/.git")));
  EXPECT_FALSE(fs::exists(workspace.path() / ".envrc"));
  EXPECT_FALSE(fs::exists(workspace.path() / "new"));
}

// With the home folder as the workspace, nothing that a shell, the desktop,
// git or the app itself reads at its next start may be written, however the
// path names it.
TEST_F(WritingTools, WithTheHomeAsTheWorkspaceNothingThatStartsProgramsIsWritten) {
  struct SavedVariable {
    const char* name;
    std::optional<std::string> value;
    explicit SavedVariable(const char* n) : name(n) {
      if (const char* v = std::getenv(n)) value = v;
    }
    ~SavedVariable() {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  } home("HOME"), data("XDG_DATA_HOME"), config("XDG_CONFIG_HOME");
  ::setenv("HOME", ws().c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  const std::string app_files[] = {".local/share/quirel/mcp-servers.json", ".local/share/quirel/settings.json",
                                   ".local/share/quirel/ai-config.json"};
  for (const auto& name : app_files) workspace.write(name, "{}");
  workspace.write(".bashrc", "# mine\n");
  workspace.write("notes/a.md", "a\n");
  struct Case {
    const char* tool;
    const char* path;
  };
  const Case cases[] = {
      {"write_file", "./.bashrc"}, {"write_file", "notes/../.bashrc"}, {"write_file", ".profile"},
      {"write_file", "./.bash_profile"}, {"write_file", "./.zshrc"}, {"write_file", "notes/../.zprofile"},
      {"write_file", ".config/autostart/x.desktop"}, {"write_file", ".config/systemd/user/x.service"},
      {"write_file", "./.gitconfig"}, {"write_file", ".local/share/applications/x.desktop"},
      {"write_file", ".local/share/quirel/mcp-servers.json"}, {"write_file", ".local/share/quirel/settings.json"},
      {"write_file", "./.local/share/quirel/ai-config.json"}, {"write_file", "notes/.bashrc"},
      {"edit_file", ".bashrc"}, {"edit_file", ".local/share/quirel/settings.json"},
  };
  for (const auto& c : cases) {
    Json arguments{{"path", c.path}, {"content", "x"}, {"edits", Json::array({insert(1, "x")})}};
    auto answer = result(c.tool, arguments);
    EXPECT_TRUE(answer.is_error) << c.tool << " " << c.path << ": " << answer.content;
    EXPECT_TRUE(answer.content.starts_with("Cannot ")) << answer.content;
  }
  for (const auto& name : app_files) EXPECT_EQ(slurp(workspace.path() / name), "{}") << name;
  EXPECT_EQ(slurp(workspace.path() / ".bashrc"), "# mine\n");
  for (auto name : {".profile", ".config", ".gitconfig", ".local/share/applications", "notes/.bashrc"}) {
    EXPECT_FALSE(fs::exists(workspace.path() / name)) << name;
  }
  // Ordinary files of the home still are.
  EXPECT_FALSE(result("write_file", Json{{"path", "notes/b.md"}, {"content", "b"}}).is_error);
  EXPECT_FALSE(edit("notes/a.md", Json::array({insert(1, "x")})).is_error);
}

TEST_F(WritingTools, AHardLinkToAFileElsewhereKeepsItsContent) {
  testing::TempDir outside;
  auto original = outside.write("shared.md", "line 1\nline 2\n");
  ::chmod(original.c_str(), 0640);
  for (const char* tool : {"write_file", "edit_file"}) {
    auto linked = workspace.path() / (std::string(tool) + ".md");
    fs::create_hard_link(original, linked);
    Json arguments{{"path", linked.filename().string()}, {"content", "new\n"}, {"edits", Json::array({replace(1, 1, "new")})}};
    auto answer = result(tool, arguments);
    EXPECT_FALSE(answer.is_error) << answer.content;
    EXPECT_EQ(slurp(original), "line 1\nline 2\n") << tool;
    EXPECT_NE(slurp(linked), "line 1\nline 2\n") << tool;
    struct stat info {};
    ASSERT_EQ(::stat(linked.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << tool;
    EXPECT_EQ(info.st_nlink, 1u) << tool;
  }
}

TEST_F(WritingTools, WritesKeepTheModeAndAFailureKeepsTheOldFile) {
  auto script = workspace.write("tool.sh", "echo old\n");
  ::chmod(script.c_str(), 0750);
  EXPECT_FALSE(result("write_file", Json{{"path", "tool.sh"}, {"content", "echo new\n"}}).is_error);
  EXPECT_FALSE(edit("tool.sh", Json::array({replace(1, 1, "echo newer")})).is_error);
  struct stat info {};
  ASSERT_EQ(::stat(script.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(slurp(script), "echo newer\n");

  // Writing over a folder fails and leaves it as it was.
  workspace.write("folder/inside.md", "kept");
  auto over = result("write_file", Json{{"path", "folder"}, {"content", "x"}});
  EXPECT_TRUE(over.content.starts_with("Failed to write file: ")) << over.content;
  EXPECT_EQ(slurp(workspace.path() / "folder/inside.md"), "kept");
  for (const auto& entry : fs::directory_iterator(workspace.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST_F(WritingTools, EditFile) {
  struct Case {
    const char* name;
    std::string before;
    Json edits;
    std::string after;  // the file after the call
    std::string answer;
  };
  const std::string file = ws() + "/f.txt";
  const std::string ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  const Case cases[] = {
      {"replace two lines by one", "a\nb\nc\nd\n", Json::array({replace(2, 3, "X")}), "a\nX\nd\n",
       "File edited: " + file + " (4 -> 3 lines)\nReplaced lines 2-3 (2 lines -> 1 lines)"},
      {"CRLF kept everywhere", "a\r\nb\nc\r\n", Json::array({replace(2, 2, "X\nY")}), "a\r\nX\r\nY\r\nc\r\n",
       "File edited: " + file + " (3 -> 4 lines)\nReplaced lines 2-2 (1 lines -> 2 lines)"},
      {"no final newline stays without", "a\nb", Json::array({insert(3, "c")}), "a\nb\nc",
       "File edited: " + file + " (2 -> 3 lines)\nInserted 1 lines before line 3"},
      {"an empty file gets no final newline", "", Json::array({insert(1, "x\ny")}), "x\ny",
       "File edited: " + file + " (0 -> 2 lines)\nInserted 2 lines before line 1"},
      {"two inserts at one line", "1\n2\n3\n4\n", Json::array({insert(3, "A"), insert(3, "B")}), "1\n2\nB\nA\n3\n4\n",
       "File edited: " + file + " (4 -> 6 lines)\nInserted 1 lines before line 3\nInserted 1 lines before line 3"},
      {"notes ascending by line", "1\n2\n3\n4\n", Json::array({remove(1, 1), replace(4, 4, "")}), "2\n3\n",
       "File edited: " + file + " (4 -> 2 lines)\nDeleted lines 1-1 (1 lines)\nReplaced lines 4-4 (1 lines -> 0 lines)"},
      {"a delete then a replace on the shrinking file", ten, Json::array({remove(9, 10), replace(8, 9, "x")}), ten,
       "Line range 8-9 exceeds file length (8 lines)."},
      {"a range past the end", "a\nb\n", Json::array({replace(2, 3, "x")}), "a\nb\n",
       "Line range 2-3 exceeds file length (2 lines)."},
      {"insert past the end", "1\n2\n3\n4\n", Json::array({insert(6, "x")}), "1\n2\n3\n4\n",
       "Insert line 6 exceeds file length (4 lines). Max insert position is 5."},
      {"line_start 2.0", "a\n", Json::array({{{"action", "delete"}, {"line_start", 2.0}, {"line_end", 2}}}), "a\n",
       "Edit 0: line_start must be a positive integer."},
      {"line_start -1", "a\n", Json::array({insert(1, "x"), {{"action", "insert"}, {"line_start", -1}, {"content", "x"}}}),
       "a\n", "Edit 1: line_start must be a positive integer."},
      {"line_start as text", "a\n", Json::array({{{"action", "insert"}, {"line_start", "2"}, {"content", "x"}}}), "a\n",
       "Edit 0: line_start must be a positive integer."},
      {"line_end missing", "a\n", Json::array({{{"action", "delete"}, {"line_start", 1}}}), "a\n",
       "Edit 0: line_end is required for delete action."},
      {"line_end before line_start", "a\nb\n", Json::array({replace(2, 1, "x")}), "a\nb\n",
       "Edit 0: line_end (1) must be >= line_start (2)."},
      {"content missing", "a\n", Json::array({{{"action", "replace"}, {"line_start", 1}, {"line_end", 1}}}), "a\n",
       "Edit 0: content is required for replace action."},
      {"content null", "a\n", Json::array({replace(1, 1, nullptr)}), "a\n", "Edit 0: content is required for replace action."},
      {"unknown action", "a\n", Json::array({{{"action", "Replace"}, {"line_start", 1}}}), "a\n",
       "Edit 0: invalid action 'Replace'. Must be replace, insert, or delete."},
      {"no edits", "a\n", Json::array(), "a\n", "No edits provided"},
      {"edits not an array", "a\n", Json{{"action", "insert"}}, "a\n", "'edits' must be an array"},
  };
  for (const auto& c : cases) {
    workspace.write("f.txt", c.before);
    auto edited = edit("f.txt", c.edits);
    EXPECT_EQ(edited.content, c.answer) << c.name;
    EXPECT_EQ(edited.is_error, !c.answer.starts_with("File edited: ")) << c.name;
    EXPECT_EQ(slurp(file), c.after) << c.name;
  }

  workspace.write("gbk.txt", "\xc4\xe3\xba\xc3\n");
  EXPECT_EQ(edit("gbk.txt", Json::array({insert(1, "x")})).content,
            "Failed to read file: stream did not contain valid UTF-8");
  EXPECT_EQ(edit(".env", Json::array({insert(1, "x")})).content, "Cannot edit sensitive path: .env");
  EXPECT_EQ(result_in("", "edit_file", Json{{"path", "f.txt"}}).content, denied("f.txt"));
}

TEST_F(WritingTools, OpenFileAsksTheInterface) {
  workspace.mkdir("docs");
  auto opened = result("open_file", Json{{"path", "docs/later.md"}});
  EXPECT_EQ(opened.content, "Opened file: " + ws() + "/docs/later.md");
  EXPECT_FALSE(opened.is_error);
  auto events = chat.events().all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "open-file-request");
  EXPECT_EQ(events[0].payload, (Json{{"path", ws() + "/docs/later.md"}}));

  EXPECT_EQ(result_in("", "open_file", Json{{"path", "a.md"}}).content, "Cannot open files: no workspace directory is open.");
  EXPECT_EQ(result("open_file", Json{{"path", "/etc/hostname"}}).content, denied("/etc/hostname"));
  EXPECT_EQ(chat.events().all().size(), 1u);
}

TEST_F(WritingTools, APathHoldingANulIsRefusedAndNothingIsTouched) {
  workspace.write("notes.md", "kept\n");
  const std::string nul_path = std::string("notes.md\0", 9) + ".txt";
  const Json calls[] = {
      Json{{"path", nul_path}, {"content", "overwritten"}},
      Json{{"path", std::string("fresh.md\0", 9) + "--dry-run"}, {"content", "x"}},
  };
  for (const auto& arguments : calls) {
    auto written = result("write_file", arguments);
    EXPECT_EQ(written.content, "Path contains a NUL character");
    EXPECT_TRUE(written.is_error);
  }
  auto edited = edit(nul_path, Json::array({replace(1, 1, "overwritten")}));
  EXPECT_EQ(edited.content, "Path contains a NUL character");
  EXPECT_EQ(result("open_file", Json{{"path", nul_path}}).content, "Path contains a NUL character");
  EXPECT_EQ(slurp(workspace.path() / "notes.md"), "kept\n");
  EXPECT_FALSE(fs::exists(workspace.path() / "fresh.md"));
  EXPECT_TRUE(chat.events().all().empty());
}

}  // namespace
}  // namespace quirel
