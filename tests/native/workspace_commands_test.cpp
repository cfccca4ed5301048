/*
 * Runs the workspace commands through the dispatcher, as a caller with a name and JSON arguments
 * would. The fixture registers the commands in a table and owns a temporary folder; its call
 * helper builds the application's services, dispatches, waits for the tasks and returns the answer
 * or the error as one string. The table and the folder last for a whole test, so a command sees
 * the files that earlier calls in the same test left behind.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "framework/app_handle.h"
#include "shell/commands/workspace_commands.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::slurp;
using testing::TempDir;

// Answers the open panel at once with a fixed list of paths, and the other two dialogs as if the
// user had cancelled them.
class OneChoiceDialogs final : public Dialogs {
 public:
  explicit OneChoiceDialogs(std::vector<std::string> answer) : answer_(std::move(answer)) {}
  std::vector<std::string> open(const OpenDialogOptions&) override { return answer_; }
  std::optional<std::string> save(const SaveDialogOptions&) override { return std::nullopt; }
  std::optional<size_t> message(const MessageDialogOptions&) override { return std::nullopt; }

 private:
  std::vector<std::string> answer_;
};

class WorkspaceCommands : public ::testing::Test {
 protected:
  WorkspaceCommands() { register_workspace_commands(table_); }

  // The answer as compact JSON, or the error text.
  std::string call(const std::string& name, const Json& args, std::shared_ptr<Dialogs> dialogs = nullptr) {
    // New services for each call, so the dialogs given to one call do not reach the next.
    auto services = std::make_shared<AppServices>();
    services->dialogs = dialogs ? std::move(dialogs) : std::make_shared<CancelledDialogs>();
    AppHandle app(services);
    std::string answer;
    // The result is false for a name the table does not know; the test then fails with that name
    // instead of comparing an empty answer.
    bool known = command_dispatcher(table_, app, name, Args(name, args), [&](CommandResult result) {
      answer = result ? dump_compact(result.value()) : result.error();
    });
    // An Async command may answer after the dispatcher has returned, and the callback writes to a
    // local variable, so the tasks must finish first.
    app.tasks().wait_idle();
    EXPECT_TRUE(known) << name;
    return answer;
  }

  CommandTable table_;
  TempDir dir_;
};

TEST_F(WorkspaceCommands, RegistersTheFileCommands) {
  // The names are expected in alphabetical order, so a new command has to be added at its sorted
  // place.
  EXPECT_EQ(table_.names(), (std::vector<std::string>{"copy_file_to_dir", "create_directory", "create_file",
                                                      "delete_to_trash", "get_file_size", "list_directory",
                                                      "open_file_or_dir", "read_file", "read_file_binary",
                                                      "read_file_lines", "read_text_file", "rename_entry", "save_file",
                                                      "search_files", "show_page_folder", "write_file"}));
  EXPECT_EQ(table_.find("open_file_or_dir")->kind, CommandKind::Async);
  EXPECT_EQ(table_.find("list_directory")->kind, CommandKind::Sync);
}

TEST_F(WorkspaceCommands, ArgumentKeysAndAnswers) {
  const std::string doc = dir_.write("doc.md", "one\ntwo\n");
  dir_.mkdir("sub");
  // The rows run from top to bottom and build on each other. The file made as new.md is moved to
  // sub/moved.md, which the search and the listing then find beside the copied doc.md. The rows
  // that read doc.md have to come before save_file changes it; its size of 8 is two lines of four
  // bytes each.
  struct Case {
    const char* command;
    Json args;
    std::string answer;
  };
  // Numbers as the channel's parser makes them: non-negative ones unsigned.
  const Case cases[] = {
      {"read_file", {{"path", doc}}, R"("one\ntwo\n")"},
      {"read_text_file", {{"path", doc}}, R"({"text":"one\ntwo\n","encoding":"utf-8"})"},
      {"read_file_binary", {{"path", doc}}, "[111,110,101,10,116,119,111,10]"},
      {"read_file_lines", {{"path", doc}, {"line", 2u}, {"context", 0u}}, R"("   2 | two\n")"},
      {"read_file_lines", {{"path", doc}, {"line", 2u}, {"context", nullptr}}, R"("   1 | one\n   2 | two\n")"},
      {"get_file_size", {{"path", doc}}, "8"},
      {"save_file", {{"path", doc}, {"content", "saved"}}, "null"},
      {"write_file", {{"path", dir_ / "out.bin"}, {"contents", {0u, 255u}}}, "null"},
      {"write_file", {{"path", dir_ / "out64.bin"}, {"contents", "AP8A"}}, "null"},
      {"create_file", {{"path", dir_ / "new.md"}, {"template", "# New"}}, "null"},
      {"create_directory", {{"path", dir_ / "folder"}}, "null"},
      {"rename_entry", {{"oldPath", dir_ / "new.md"}, {"newPath", dir_ / "sub/moved.md"}}, "null"},
      {"copy_file_to_dir", {{"src", doc}, {"destDir", dir_ / "sub"}}, R"("doc.md")"},
      {"search_files", {{"dir", dir_.path().string()}, {"query", "moved"}}, R"(["sub/moved.md"])"},
      {"list_directory", {{"path", dir_ / "sub"}},
       R"({"entries":[{"name":"doc.md","is_dir":false},{"name":"moved.md","is_dir":false}],"truncated":false,"total":2})"},
      {"delete_to_trash", {{"path", dir_ / "missing"}}, "Path does not exist"},
      {"write_file", {{"path", doc}, {"contents", "not base64"}},
       "invalid args `contents` for command `write_file`: invalid type: string \"not base64\", expected base64 text "
       "or a sequence of bytes"},
      {"write_file", {{"path", doc}, {"contents", {1u, 256u}}},
       "invalid args `contents` for command `write_file`: invalid value: integer `256`, expected u8"},
      {"rename_entry", {{"oldPath", doc}}, "command rename_entry missing required key newPath"},
      {"copy_file_to_dir", {{"src", doc}, {"dest_dir", dir_ / "sub"}}, "command copy_file_to_dir missing required key destDir"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
  // The refused write_file rows name this same file, so this also shows that bad contents are
  // rejected before anything is written.
  EXPECT_EQ(slurp(doc), "saved");
  // The length is given because a string made from the literal alone would end at its first zero
  // byte. The base64 text AP8A below stands for the three bytes 00 FF 00.
  EXPECT_EQ(slurp(dir_ / "out.bin"), std::string("\0\xff", 2));
  EXPECT_EQ(slurp(dir_ / "out64.bin"), std::string("\0\xff\0", 3));
  EXPECT_EQ(slurp(dir_ / "sub/moved.md"), "# New");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder"));
}

// Kernel files report a size of 0 and may never end; devices are no files.
// Reached directly or through a link, the read commands refuse them at once.
TEST_F(WorkspaceCommands, TheReadCommandsRefuseKernelAndDeviceFiles) {
  // The name looks like an ordinary document, so the refusal has to come from where the link
  // leads.
  const std::string link = dir_ / "pagemap.md";
  ASSERT_EQ(::symlink("/proc/self/pagemap", link.c_str()), 0);
  // Each path is copied into a std::string, since the list holds plain C strings; link must stay
  // alive for the last of them.
  for (const std::string path : {"/proc/self/pagemap", "/proc/self/environ", "/sys/kernel/notes", "/dev/zero",
                                 "/dev/urandom", link.c_str()}) {
    EXPECT_EQ(call("read_file", {{"path", path}}), "Permission denied") << path;
    EXPECT_EQ(call("read_file_binary", {{"path", path}}), "Permission denied") << path;
    EXPECT_EQ(call("read_file_lines", {{"path", path}, {"line", 1}}), "Permission denied") << path;
  }
}

TEST_F(WorkspaceCommands, TheFileNameSearchSkipsProtectedPlacesReachedThroughALink) {
  dir_.write(".config/gh/hosts.yml", "token");
  dir_.write("work/hosts-notes.md", "");
  std::filesystem::create_symlink(dir_ / ".config/gh", dir_ / "work/gh");
  // The search starts at a link into the protected folder, then at the parent of that folder, and
  // last at a folder that merely contains the link. The first two find nothing; the third still
  // finds the ordinary file and leaves out what lies behind the link.
  EXPECT_EQ(call("search_files", {{"dir", dir_ / "work/gh"}, {"query", "hosts"}}), "[]");
  EXPECT_EQ(call("search_files", {{"dir", dir_ / ".config"}, {"query", "hosts"}}), "[]");
  EXPECT_EQ(call("search_files", {{"dir", dir_ / "work"}, {"query", "hosts"}}), R"(["hosts-notes.md"])");
}

TEST_F(WorkspaceCommands, TheOpenPanelAnswersThePathOrNull) {
  // The chosen path need not exist, as the command just hands on the panel's answer. It comes back
  // as JSON text, hence the inner quotes, and a cancelled panel gives null.
  EXPECT_EQ(call("open_file_or_dir", Json::object(), std::make_shared<OneChoiceDialogs>(std::vector<std::string>{"/home/u/notes"})),
            R"("/home/u/notes")");
  EXPECT_EQ(call("open_file_or_dir", Json::object()), "null");
}

}  // namespace
}  // namespace quirel
