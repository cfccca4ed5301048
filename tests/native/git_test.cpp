#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "framework/app_handle.h"
#include "framework/utf8.h"
#include "git/git_repository.h"
#include "git/git_runner.h"
#include "git_test_support.h"
#include "peers/http_responder.h"
#include "shell/commands/git_commands.h"
#include "process_support.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::process_ended;
using Clock = std::chrono::steady_clock;
using testing::GitSandbox;
using testing::slurp;

constexpr auto kNotInstalled = "Git not installed, please install git first";

// Flattens a status into lines such as "b.md M staged", in the order the status gives them. A
// failed status is recorded as a test failure and gives an empty list, so the missing value is
// never read.
std::vector<std::string> entries(const Result<GitStatusResult>& status) {
  EXPECT_TRUE(status.ok()) << status.error();
  std::vector<std::string> texts;
  if (!status) return texts;
  for (const auto& file : status->files) texts.push_back(file.path + " " + file.status + (file.staged ? " staged" : ""));
  return texts;
}


using Git = GitSandbox;

TEST_F(Git, StatusSplitsBothColumnsAndUnquotesNames) {
  auto work = make_remote_and_clone();
  for (auto name : {"a.md", "b.md", "c.md"}) root_.write(std::string("work/") + name, "one\n");
  git(work, {"add", "."});
  git(work, {"commit", "-m", "Three notes"});
  git(work, {"mv", "a.md", "renamed note.md"});
  root_.write("work/b.md", "two\n");
  git(work, {"add", "b.md"});
  // Changed again after staging: the index holds "two" and the folder "three", so b.md has to show
  // up twice, once staged and once not.
  root_.write("work/b.md", "three\n");
  std::filesystem::remove(root_ / "work/c.md");
  root_.write("work/new.md", "new\n");
  git(work, {"add", "new.md"});
  root_.write("work/中文 笔记.md", "笔记\n");
  // A tab, a double quote and a backslash are characters that git escapes in its quoted output, so
  // this name comes back right only if the escapes are undone.
  root_.write("work/tab\tand\"quote\\.md", "odd\n");

  auto status = git_status(work);
  EXPECT_TRUE(status->is_repo);
  EXPECT_EQ(status->branch, "main");
  EXPECT_EQ(entries(status), (std::vector<std::string>{
                                 "b.md M staged", "b.md M", "c.md D", "new.md A staged", "renamed note.md R staged",
                                 "tab\tand\"quote\\.md ?", "中文 笔记.md ?"}));

  // The unquoted names are the ones git takes back.
  ASSERT_TRUE(git_stage(work, {"中文 笔记.md", "tab\tand\"quote\\.md"}).ok());
  // Takes back the staged "two" only. The file still reads "three", which leaves the single
  // unstaged entry below.
  ASSERT_TRUE(git_unstage(work, {"b.md"}).ok());
  EXPECT_EQ(entries(git_status(work)),
            (std::vector<std::string>{"b.md M", "c.md D", "new.md A staged", "renamed note.md R staged",
                                      "tab\tand\"quote\\.md A staged", "中文 笔记.md A staged"}));

  // A detached HEAD is on no branch, so the name is expected to be empty.
  git(work, {"checkout", "-q", "--detach"});
  EXPECT_EQ(git_status(work)->branch, "");
}

// A conflicted merge: each unmerged file once, in its merge state, and git
// refuses the commit in its own words. A name that is not UTF-8 arrives
// with U+FFFD and still stages, and a name with pattern characters stages
// only itself.
TEST_F(Git, ConflictsShowOnceAndNamesStageAsTheirBytes) {
  auto work = make_remote_and_clone();
  git(work, {"checkout", "-q", "-b", "side"});
  root_.write("work/readme.md", "# Side\n");
  git(work, {"commit", "-qam", "Side"});
  git(work, {"checkout", "-q", "main"});
  root_.write("work/readme.md", "# Main\n");
  git(work, {"commit", "-qam", "Main"});
  // The merge is meant to stop with a conflict and a non-zero exit, since both branches changed
  // the same file from the same base.
  auto merge = run_process(ProcessSpec{.program = "git", .args = {"-C", work, "merge", "side"}});
  ASSERT_TRUE(merge.ok());
  ASSERT_FALSE(merge->status.success());

  EXPECT_EQ(entries(git_status(work)), (std::vector<std::string>{"readme.md U"}));
  auto commit = git_commit(work, "With markers");
  ASSERT_FALSE(commit.ok());
  EXPECT_NE(commit.error().find("unmerged"), std::string::npos) << commit.error();
  git(work, {"merge", "--abort"});

  // The byte E9 followed by a full stop is not valid UTF-8, so the name cannot be shown as it is.
  const std::string latin1 = "caf\xe9.txt";
  root_.write("work/" + latin1, "bytes\n");
  root_.write("work/star*.md", "star\n");
  root_.write("work/starlet.md", "other\n");
  auto shown = utf8_lossy(latin1);
  EXPECT_EQ(entries(git_status(work)), (std::vector<std::string>{"caf\xEF\xBF\xBD.txt ?", "star*.md ?", "starlet.md ?"}));
  // The shown name holds the three bytes EF BF BD where the file has the one byte E9, so staging
  // has to find its way back to the real name. Taken as a pattern, "star*.md" would stage
  // starlet.md too.
  ASSERT_TRUE(git_stage(work, {shown, "star*.md"}).ok());
  EXPECT_EQ(entries(git_status(work)),
            (std::vector<std::string>{"caf\xEF\xBF\xBD.txt A staged", "star*.md A staged", "starlet.md ?"}));
  ASSERT_TRUE(git_unstage(work, {shown}).ok());
  EXPECT_EQ(entries(git_status(work)),
            (std::vector<std::string>{"star*.md A staged", "caf\xEF\xBF\xBD.txt ?", "starlet.md ?"}));
}

// The status runs unasked when a folder opens: a file system monitor or a
// filter driver that the repository's configuration names does not run;
// what the user starts runs as git always does.
TEST_F(Git, TheStatusRunsNoProgramTheRepositoryConfigures) {
  auto work = make_remote_and_clone();
  auto marker = root_ / "ran";
  std::ofstream(root_ / "work/.git/config", std::ios::app)
      << "[core]\n\tfsmonitor = \"echo fsmonitor >> '" << marker << "'; false\"\n"
      << "[filter \"sly.one\"]\n\tclean = \"echo clean >> '" << marker << "'; cat\"\n\trequired = true\n";
  // Assigns the filter to the notes; without this line git would have no reason to run it.
  root_.write("work/.gitattributes", "*.md filter=sly.one\n");
  // Times changed, content the same: git looks into the file again.
  auto readme = root_.write("work/readme.md", "# Notes\n");
  // Moves the time by two seconds so that it differs from the one in git's index. Git then has to
  // compare the content, which is when the clean filter would run.
  std::filesystem::last_write_time(readme, std::filesystem::last_write_time(readme) + 2s);

  auto status = git_status(work);
  ASSERT_TRUE(status.ok()) << status.error();
  // The readme is not listed, because its content is the same as in the commit.
  EXPECT_EQ(entries(status), (std::vector<std::string>{".gitattributes ?"}));
  EXPECT_FALSE(std::filesystem::exists(marker)) << slurp(marker);

  root_.write("work/readme.md", "# Changed\n");
  ASSERT_TRUE(git_stage(work, {"readme.md"}).ok());
  // Staging does run the filter. This also shows that the configuration works, so the missing
  // marker above was no accident of a broken setup.
  EXPECT_NE(slurp(marker).find("clean"), std::string::npos);
}

TEST_F(Git, OutsideARepositoryOrWithoutAFolderStatusIsNoRepository) {
  // An existing folder outside a repository, a missing one and an empty path all have to give a
  // successful, empty status rather than an error.
  for (const auto& folder : {root_.mkdir("plain"), root_ / "missing", std::string()}) {
    auto status = git_status(folder);
    ASSERT_TRUE(status.ok()) << folder;
    EXPECT_FALSE(status->is_repo);
    EXPECT_EQ(status->branch, "");
    EXPECT_TRUE(status->files.empty());
  }
  // A folder that is not there is not a missing git.
  EXPECT_EQ(git_init(root_ / "missing").error(), "Failed to execute git: No such file or directory (os error 2)");
  EXPECT_EQ(git_init("").error(), "Failed to execute git: No such file or directory (os error 2)");
}

TEST_F(Git, StagesCommitsPushesAndPullsThroughTheBareRemote) {
  auto work = make_remote_and_clone("work");
  // A second clone of the same remote, which later pulls what the first one pushed.
  auto other = make_remote_and_clone("other");
  root_.write("work/todo.md", "- [ ] write\n");

  // Nothing staged: git explains on standard output, so the error is empty.
  auto nothing = git_commit(work, "Nothing");
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "");

  ASSERT_TRUE(git_stage(work, {"todo.md"}).ok());
  auto committed = git_commit(work, "Add todo list");
  ASSERT_TRUE(committed.ok()) << committed.error();
  EXPECT_NE(committed->find("Add todo list"), std::string::npos);
  auto pushed = git_push(work, "origin");
  ASSERT_TRUE(pushed.ok()) << pushed.error();
  // Asks the bare repository itself, so the push is not judged by its own answer.
  EXPECT_EQ(git(root_ / "remote.git", {"log", "-1", "--format=%s", "main"}), "Add todo list\n");

  auto pulled = git_pull(other, "");
  ASSERT_TRUE(pulled.ok()) << pulled.error();
  EXPECT_EQ(slurp(root_ / "other/todo.md"), "- [ ] write\n");

  auto log = git_log(other, 1000);
  ASSERT_TRUE(log.ok()) << log.error();
  // Newest first: the pulled commit, then the one the clone started with.
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ((*log)[0].message, "Add todo list");
  EXPECT_EQ((*log)[1].message, "First notes");
  EXPECT_EQ((*log)[0].author, "Test Author");
  EXPECT_TRUE(std::regex_match((*log)[0].hash, std::regex("[0-9a-f]{40}")));
  EXPECT_TRUE(std::regex_match((*log)[0].date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})")))
      << (*log)[0].date;
  // A count of zero gives an empty list, not an error and not the whole history.
  EXPECT_TRUE(git_log(other, 0)->empty());

  auto remotes = git_remote_list(work);
  ASSERT_EQ(remotes->size(), 1u);
  EXPECT_EQ((*remotes)[0].name, "origin");
  EXPECT_EQ((*remotes)[0].url, root_ / "remote.git");
  EXPECT_NE(git_remote_add(work, "origin", "https://example.test/x.git").error().find("already exists"),
            std::string::npos);
  ASSERT_TRUE(git_remote_add(work, "backup", root_ / "remote.git").ok());
  remotes = git_remote_list(work);
  ASSERT_EQ(remotes->size(), 2u);
  EXPECT_EQ((*remotes)[0].name, "backup");  // git lists them by name
  EXPECT_EQ((*remotes)[1].name, "origin");

  ASSERT_TRUE(git_config_user(work, "Local Name", "local@example.test").ok());
  // With --local git reads the repository's own configuration only, so a name set elsewhere cannot
  // satisfy the check.
  EXPECT_EQ(git(work, {"config", "--local", "user.name"}), "Local Name\n");
  EXPECT_EQ(git(work, {"config", "--local", "user.email"}), "local@example.test\n");
}

TEST_F(Git, LogShowsAtMostAHundredAndLeavesOutSubjectsWithABar) {
  auto repo = root_.mkdir("repo");
  git(repo, {"init", "-q"});
  // 101 commits in one go, then one whose subject holds a bar.
  std::string stream;
  auto add_commit = [&](const std::string& subject) {
    // The fast-import format wants the exact byte count before the text: "c 1" is announced as
    // "data 3".
    stream += "commit refs/heads/main\ncommitter Test Author <author@example.test> 1700000000 +0000\ndata " +
              std::to_string(subject.size()) + "\n" + subject + "\n";
  };
  for (int i = 1; i <= 101; ++i) add_commit("c " + std::to_string(i));
  add_commit("a | b");
  auto imported = run_process(ProcessSpec{.program = "git", .args = {"fast-import", "--quiet"}, .cwd = repo},
                              RunOptions{.stdin_source = StdinSource::input, .input = stream});
  ASSERT_TRUE(imported.ok() && imported->status.success()) << (imported.ok() ? imported->stderr_bytes : "");
  auto log = git_log(repo, 1000);
  // Of the 102 commits the newest hundred are "a | b" and "c 101" down to "c 3". Dropping the one
  // with the bar leaves 99.
  ASSERT_EQ(log->size(), 99u);  // a hundred lines, less the one with a bar
  EXPECT_EQ(log->front().message, "c 101");
  EXPECT_EQ(log->back().message, "c 3");
  // The bar is dropped after counting: "a | b", "c 101" and "c 100" are read and two remain.
  EXPECT_EQ(git_log(repo, 3)->size(), 2u);
}

TEST_F(Git, FailuresCarryGitsOwnTextTrimmed) {
  auto repo = root_.mkdir("fresh");
  git(repo, {"init", "-q"});
  EXPECT_EQ(git_stage(repo, {"nope.md"}).error(), "fatal: pathspec 'nope.md' did not match any files");
  auto pushed = git_push(repo, "");
  EXPECT_TRUE(pushed.error().starts_with("fatal: No configured push destination.")) << pushed.error();
  // Trimming the message once more must change nothing.
  EXPECT_EQ(pushed.error(), trim_white_space(pushed.error()));
}

TEST_F(Git, WithoutGitEveryCommandSaysSo) {
  auto work = make_remote_and_clone();
  // Emptied only now, because building the clone needs git.
  env_.set("PATH", "");
  // The status has no error to show here; it reports that there is no repository.
  EXPECT_FALSE(git_status(work)->is_repo);
  // Each entry returns the error text of one command, so the loop below can compare them all with
  // the same sentence.
  std::vector<std::pair<std::string, std::function<std::string()>>> commands = {
      {"init", [&] { return git_init(work).error(); }},
      {"stage", [&] { return git_stage(work, {"readme.md"}).error(); }},
      {"unstage", [&] { return git_unstage(work, {"readme.md"}).error(); }},
      {"commit", [&] { return git_commit(work, "m").error(); }},
      {"push", [&] { return git_push(work, "").error(); }},
      {"pull", [&] { return git_pull(work, "origin").error(); }},
      {"log", [&] { return git_log(work, 5).error(); }},
      {"remote add", [&] { return git_remote_add(work, "b", "u").error(); }},
      {"remote list", [&] { return git_remote_list(work).error(); }},
      {"config user", [&] { return git_config_user(work, "n", "e").error(); }},
  };
  for (const auto& [name, call] : commands) EXPECT_EQ(call(), kNotInstalled) << name;
}

TEST_F(Git, RefusesRemotesAndUrlsThatGitWouldReadAsOptions) {
  auto work = make_remote_and_clone();
  // Without git on the path, a refusal that let git start would read "not installed".
  env_.set("PATH", "");
  // The whole text is compared, so a message from git itself or the one about a missing git would
  // not pass.
  const std::string refused_remote = "Invalid remote \"-x\": it must not begin with \"-\"";
  EXPECT_EQ(git_push(work, "-x").error(), refused_remote);
  EXPECT_EQ(git_pull(work, "-x").error(), refused_remote);
  EXPECT_EQ(git_remote_add(work, "-x", "https://example.test/x.git").error(), refused_remote);
  EXPECT_EQ(git_remote_add(work, "origin2", "--upload-pack=touch pwned").error(),
            "Invalid remote URL \"--upload-pack=touch pwned\": it must not begin with \"-\"");
}

TEST_F(Git, ARunPastItsLimitIsKilledWithWhatItStarted) {
  auto work = make_remote_and_clone();
  auto started = Clock::now();
  // The alias and the transport below sleep 30 s: ending well before that is
  // the limit's doing, however loaded the machine. A limit under a second
  // reads as one.
  EXPECT_EQ(run_git_with_timeout(work, {"slow"}, 500ms).error(), "Git operation timed out after 1s");
  EXPECT_LT(Clock::now() - started, 20s);
  // The process id that the alias left in the work folder, used to check that the sleeper was
  // stopped along with git.
  pid_t sleeper = std::stoi(slurp(root_ / "work/slow.pid"));
  // The sleeper may take a moment to disappear after the kill, so this looks up to 100 times at 20
  // ms, about two seconds.
  for (int i = 0; i < 100 && !process_ended(sleeper); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(process_ended(sleeper));

  // Push and pull take the network limit: an SSH transport that never answers.
  env_.set("GIT_SSH_COMMAND", "sleep 30; :");
  // The local limit stays far above the network one, so a message of "1s" can only come from the
  // network limit. The ":" that ends the SSH command takes the host and command that git appends
  // and ignores them.
  GitLimits limits{.local = 30s, .network = 500ms};
  auto transports = Clock::now();
  EXPECT_EQ(git_push(work, "ssh://git@127.0.0.1/notes.git", limits).error(), "Git operation timed out after 1s");
  EXPECT_EQ(git_pull(work, "ssh://git@127.0.0.1/notes.git", limits).error(), "Git operation timed out after 1s");
  // Both runs together stay below the 30 s that even one sleep would take.
  EXPECT_LT(Clock::now() - transports, 20s);
}

TEST_F(Git, NeverWaitsForAPasswordOrAHostKeyAnswer) {
  auto work = make_remote_and_clone();
  peers::HttpResponder server;
  // A 401 answer makes git look for a user name and password. Several are scripted, so a repeated
  // request gets the same reply.
  for (int i = 0; i < 3; ++i) {
    peers::ScriptedReply reply;
    reply.status = 401;
    reply.headers = {{"WWW-Authenticate", "Basic realm=\"notes\""}};
    server.script(reply);
  }
  auto started = Clock::now();
  auto pushed = git_push(work, server.url("/notes.git"));
  ASSERT_FALSE(pushed.ok());
  // Git's own words when it needs credentials and may not ask for them on the terminal.
  EXPECT_NE(pushed.error().find("terminal prompts disabled"), std::string::npos) << pushed.error();
  EXPECT_LT(Clock::now() - started, 10s);

  // ssh is asked for batch mode, which fails where it would prompt.
  root_.write("bin/ssh", "#!/bin/sh\necho \"$@\" > \"$0.args\"\necho 'Permission denied (publickey).' >&2\nexit 255\n");
  std::filesystem::permissions(root_ / "bin/ssh", std::filesystem::perms::owner_all);
  // The script's folder comes first, so it is found before a real ssh, while the rest of PATH
  // still leads to git.
  env_.set("PATH", root_ / "bin" + ":" + std::getenv("PATH"));
  auto over_ssh = git_push(work, "ssh://git@127.0.0.1/notes.git");
  ASSERT_FALSE(over_ssh.ok());
  EXPECT_NE(over_ssh.error().find("Permission denied (publickey)."), std::string::npos) << over_ssh.error();
  // The script wrote its arguments beside itself, which shows the options that ssh was really
  // started with.
  EXPECT_NE(slurp(root_ / "bin/ssh.args").find("-o BatchMode=yes"), std::string::npos);
}

TEST_F(Git, CommandsReadTheirKeysAndAnswerRecordsInFieldOrder) {
  CommandTable table;
  register_git_commands(table);
  AppHandle app(std::make_shared<AppServices>());
  // Returns the answer as text: compact JSON on success, the plain error otherwise. The callback
  // writes to a local variable, so this relies on the dispatcher calling it before it returns.
  auto call = [&](const std::string& name, const Json& args) {
    std::string answer;
    command_dispatcher(table, app, name, Args(name, args), [&](CommandResult result) {
      answer = result ? dump_compact(result.value()) : result.error();
    });
    return answer;
  };
  auto work = make_remote_and_clone();
  root_.write("work/x.md", "x\n");
  // Compared as text and not as parsed JSON, so the order of the fields counts too.
  EXPECT_EQ(call("git_status", {{"cwd", work}}),
            R"({"is_repo":true,"branch":"main","files":[{"path":"x.md","status":"?","staged":false}]})");
  EXPECT_EQ(call("git_stage", {{"cwd", work}, {"files", {"x.md"}}}), "null");
  EXPECT_EQ(call("git_remote_list", {{"cwd", work}}), R"([{"name":"origin","url":")" + root_ / "remote.git" + "\"}]");
  auto log = call("git_log", {{"cwd", work}, {"count", 1}});
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\[\{"hash":"[0-9a-f]{40}","message":"First notes","author":"Test Author","date":"[^"]+"\}\])")))
      << log;
  // Leaving out the remote is an error that names the key, whereas an empty remote is accepted by
  // git_push itself.
  EXPECT_EQ(call("git_push", {{"cwd", work}}), "command git_push missing required key remote");
  // Each registered command must be of the Sync kind.
  for (const auto& name : table.names()) EXPECT_EQ(table.find(name)->kind, CommandKind::Sync) << name;
}

}  // namespace
}  // namespace quirel
