#include "ai/tools/command_sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "ai/tools/shell_tool.h"
#include "chat_test_support.h"
#include "framework/ids.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::ChatApp;
using testing::TempDir;

constexpr std::string_view kSecret = "SECRET-7f3a";

struct Logged {
  std::vector<std::string> lines;
  std::function<void(std::string)> sink() {
    return [this](std::string line) { lines.push_back(std::move(line)); };
  }
};

// A home with secrets in every kind of protected place, some harmless
// neighbours, and a workspace of its own.
class CommandSandboxTest : public ::testing::Test {
 protected:
  CommandSandboxTest() {
    for (auto name : {".ssh/id_rsa", ".ssh-old/id_rsa", ".aws/credentials", ".bash_history", ".config/gh/hosts.yml",
                      ".config/ghost/token", ".git-credentials", ".netrc", ".pgpass", ".local/share/keyrings/login",
                      ".config/git/credentials", "app/ai-config.json"}) {
      home_.write(name, std::string(kSecret) + " in " + name + "\n");
    }
    home_.write(".bashrc", "harmless\n");
    home_.write(".config/other/settings", "harmless\n");
    ws_.write("notes.txt", "notes\n");
  }

  SandboxPlaces places() const { return SandboxPlaces{home_.path(), home_.path() / "app"}; }

  CommandSandbox sandbox(Logged& log) const {
    const char* path = std::getenv("PATH");
    return CommandSandbox({path ? path : "", places(), log.sink()});
  }

  // The line's output inside a sandbox of `kind`, both streams.
  std::string run_inside(const std::string& line, SandboxKind kind = SandboxKind::Command) {
    Logged log;
    auto box = sandbox(log);
    SandboxRequest request{kind, ws_.path()};
    if (kind == SandboxKind::Python) request.writable.push_back(ws_.path());
    auto spec = box.wrap(ProcessSpec{"sh", {"-c", line}, ws_.path(), {{"HOME", home_.path().string()}}}, request);
    EXPECT_TRUE(spec.ok()) << spec.error();
    if (!spec) return {};
    auto run = run_process(*spec, RunOptions{.time_limit = std::chrono::seconds(20)});
    EXPECT_TRUE(run.ok());
    return run ? run->stdout_bytes + run->stderr_bytes : "";
  }

  TempDir home_;
  TempDir ws_;
};

TEST_F(CommandSandboxTest, HidesEveryProtectedPlaceThatExistsAndNothingElse) {
  auto hidden = hidden_places(places());
  auto has = [&](const fs::path& place) { return std::find(hidden.begin(), hidden.end(), place) != hidden.end(); };
  for (auto name : {".ssh", ".ssh-old", ".aws", ".bash_history", ".config/gh", ".config/ghost", ".git-credentials",
                    ".netrc", ".pgpass", ".local/share/keyrings", ".config/git/credentials", "app/ai-config.json"}) {
    EXPECT_TRUE(has(home_.path() / name)) << name;
  }
  for (auto name : {".bashrc", ".config", ".config/other", ".zsh_history", ".gnupg"}) {
    EXPECT_FALSE(has(home_.path() / name)) << name;
  }
  EXPECT_EQ(has("/etc/passwd"), fs::exists("/etc/passwd"));

  auto args = sandbox_arguments({SandboxKind::Command, ws_.path()}, places());
  auto follows = [&](std::vector<std::string> words) {
    return std::search(args.begin(), args.end(), words.begin(), words.end()) != args.end();
  };
  EXPECT_TRUE(follows({"--tmpfs", home_ / ".ssh"}));
  EXPECT_TRUE(follows({"--dev-bind", "/dev/null", home_ / ".bash_history"}));
  EXPECT_TRUE(follows({"--dev-bind", "/dev/null", home_ / "app/ai-config.json"}));
}

TEST_F(CommandSandboxTest, ArgumentsForEachKind) {
  struct Case {
    SandboxKind kind;
    std::vector<std::vector<std::string>> present;
    std::vector<std::vector<std::string>> absent;
  };
  TempDir runtime;
  const std::vector<Case> cases = {
      {SandboxKind::Command,
       {{"--ro-bind", "/", "/"}, {"--dev", "/dev"}, {"--proc", "/proc"}, {"--tmpfs", "/tmp"}, {"--tmpfs", "/run"},
        {"--ro-bind", ws_.path(), ws_.path()}, {"--unshare-all"}, {"--die-with-parent"}, {"--new-session"},
        {"--cap-drop", "ALL"}, {"--chdir", ws_.path()}},
       {{"--share-net"}, {"--bind", ws_.path(), ws_.path()}, {"--bind", runtime.path(), runtime.path()}}},
      {SandboxKind::Python,
       {{"--ro-bind", "/", "/"}, {"--tmpfs", "/tmp"}, {"--bind", ws_.path(), ws_.path()},
        {"--bind", runtime.path(), runtime.path()}, {"--unshare-all", "--share-net"}, {"--cap-drop", "ALL"}},
       {{"--ro-bind", ws_.path(), ws_.path()}}},
  };
  for (const auto& c : cases) {
    SandboxRequest request{c.kind, ws_.path(), {ws_.path(), runtime.path()}};
    auto args = sandbox_arguments(request, places());
    auto follows = [&](const std::vector<std::string>& words) {
      return std::search(args.begin(), args.end(), words.begin(), words.end()) != args.end();
    };
    for (const auto& words : c.present) EXPECT_TRUE(follows(words)) << words.front() << " " << words.back();
    for (const auto& words : c.absent) EXPECT_FALSE(follows(words)) << words.front() << " " << words.back();
    // The private /tmp comes first, what it covered and the run needs next,
    // the hidden places last.
    auto at = [&](std::vector<std::string> words) {
      return std::search(args.begin(), args.end(), words.begin(), words.end()) - args.begin();
    };
    std::vector<std::string> workspace_bind = {c.kind == SandboxKind::Python ? "--bind" : "--ro-bind", ws_.path()};
    EXPECT_LT(at({"--tmpfs", "/tmp"}), at(workspace_bind));
    EXPECT_LT(at(workspace_bind), at({"--tmpfs", home_ / ".ssh"}));
  }
}

TEST_F(CommandSandboxTest, NothingEscapesACommand) {
  std::string host_file = "/tmp/quirel-sandbox-" + random_uuid_v4();
  struct Case {
    std::string line;
    std::string expected;  // the output, exactly
  };
  const std::vector<Case> cases = {
      {"cat notes.txt", "notes\n"},
      {"cat ~/.bashrc", "harmless\n"},
      {"cat ~/.ssh/id_rsa ~/.ss?-old/id_rsa 2>&1 | grep -c " + std::string(kSecret), "0\n"},
      {"cat ~/.bash_history ~/.netrc ~/.git-credentials ~/.pgpass ~/app/ai-config.json ~/.config/git/credentials",
       ""},
      {"find ~/.ssh ~/.aws ~/.config/gh ~/.local/share/keyrings -mindepth 1", ""},
      {"touch made 2>/dev/null || echo refused", "refused\n"},
      {"touch ~/made 2>/dev/null || echo refused", "refused\n"},
      {"echo private > " + host_file + " && cat " + host_file, "private\n"},
      {"grep -c : /proc/net/dev", "1\n"},
      {"grep CapEff /proc/self/status | tr -d '\\t'", "CapEff:0000000000000000\n"},
      {"hostname sandboxed 2>/dev/null || echo refused", "refused\n"},
      {"date -s @0 >/dev/null 2>&1 || echo refused", "refused\n"},
      {"ls /run", ""},
      {"test $(ls /proc | grep -c '^[0-9]') -lt 6 && echo own pids", "own pids\n"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(run_inside(line), expected) << line;
  EXPECT_FALSE(fs::exists(ws_ / "made"));
  EXPECT_FALSE(fs::exists(home_ / "made"));
  EXPECT_FALSE(fs::exists(host_file));
}

TEST_F(CommandSandboxTest, APythonRunWritesTheWorkspaceOnlyAndKeepsTheNetwork) {
  std::ifstream host_net("/proc/net/dev");
  size_t host_interfaces = 0;
  for (std::string line; std::getline(host_net, line);) host_interfaces += line.find(':') != std::string::npos;
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"echo data > made && cat made", "data\n"},
      {"touch ~/made 2>/dev/null || echo refused", "refused\n"},
      {"cat ~/.ssh/id_rsa 2>/dev/null || echo hidden", "hidden\n"},
      {"grep -c : /proc/net/dev", std::to_string(host_interfaces) + "\n"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(run_inside(line, SandboxKind::Python), expected) << line;
  EXPECT_EQ(testing::slurp(ws_ / "made"), "data\n");
  EXPECT_FALSE(fs::exists(home_ / "made"));
}

TEST_F(CommandSandboxTest, WithoutBubblewrapNothingIsWrappedAndTheReasonIsLoggedOnce) {
  TempDir no_bwrap;
  TempDir broken;
  broken.write("bwrap", "#!/bin/sh\necho 'No permissions to create new namespace' >&2\nexit 1\n");
  fs::permissions(broken / "bwrap", fs::perms::owner_all);
  struct Case {
    std::string search_path;
    std::string reason;
  };
  for (const auto& [search_path, reason] : std::vector<Case>{
           {no_bwrap.path().string(), "sandbox unavailable: bwrap not found on PATH"},
           {"", "sandbox unavailable: bwrap not found on PATH"},
           {broken.path().string(),
            "sandbox unavailable: bwrap could not make a sandbox: No permissions to create new namespace"},
       }) {
    Logged log;
    CommandSandbox box({search_path, places(), log.sink()});
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(box.available());
      auto wrapped = box.wrap(ProcessSpec{"sh", {"-c", "ls"}}, {SandboxKind::Command, ws_.path()});
      ASSERT_FALSE(wrapped.ok());
      EXPECT_EQ(wrapped.error(), reason + "; commands that would run unasked ask first");
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{reason + "; commands that would run unasked ask first"});
  }
}

TEST_F(CommandSandboxTest, WithoutASandboxAHarmlessLineAsksFirst) {
  ChatApp chat;
  TempDir no_bwrap;
  Logged log;
  chat.app().state<CommandSandboxState>().sandbox =
      std::make_shared<CommandSandbox>(CommandSandbox::Settings{no_bwrap.path().string(), places(), log.sink()});
  chat.events().react([&](const testing::Event& event) {
    if (event.name == "shell-confirm") {
      chat.app().state<ShellConfirmState>().respond(event.payload["request_id"].get<std::string>(), false);
    }
  });
  for (std::string line : {"ls", "cat notes.txt", "git status"}) {
    auto outcome = RunShellTool().execute(Json{{"command", line}}, ToolContext{ws_.path().string(), chat.app(), {}, nullptr});
    EXPECT_EQ(std::get<ToolResult>(outcome).content, "Command denied by user.") << line;
    EXPECT_EQ(chat.events().all().back().payload["command"], line);
  }
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(SandboxedGit, KeepsTheHostsOwnConfigurationEntriesAhead) {
  struct Case {
    const char* count;
    std::string first_key;
    std::string total;
  };
  for (const auto& [count, first_key, total] : std::vector<Case>{
           {nullptr, "GIT_CONFIG_KEY_0", "18"}, {"2", "GIT_CONFIG_KEY_2", "20"}, {"", "GIT_CONFIG_KEY_0", "18"}}) {
    auto env = sandboxed_git_environment(
        [&](const char* name) -> const char* {
          if (std::string_view(name) == "GIT_CONFIG_COUNT") return count;
          return std::string_view(name) == "PATH" ? "/usr/bin" : nullptr;
        },
        SandboxPlaces{"/home/x", "/home/x/app", std::nullopt, "/home/x/app/sandbox-tools"});
    EXPECT_EQ(env.front(), std::make_pair(first_key, std::string("core.fsmonitor")));
    EXPECT_NE(std::find(env.begin(), env.end(), std::make_pair(std::string("GIT_CONFIG_COUNT"), total)), env.end());
    EXPECT_NE(std::find(env.begin(), env.end(), std::make_pair(std::string("PATH"), std::string("/tmp/.quirel-tools:/usr/bin"))),
              env.end());
  }
}

// Every key that names a program git would run, or a transport, by name
// with the value that runs nothing.
TEST(SandboxedGit, OverridesEveryKeyThatNamesAProgram) {
  auto env = sandboxed_git_environment([](const char*) -> const char* { return nullptr; }, SandboxPlaces{});
  std::map<std::string, std::string> set;
  auto value_of = [&](const std::string& name) {
    auto found = std::find_if(env.begin(), env.end(), [&](const auto& entry) { return entry.first == name; });
    return found == env.end() ? std::optional<std::string>() : std::optional<std::string>(found->second);
  };
  for (size_t i = 0; auto key = value_of("GIT_CONFIG_KEY_" + std::to_string(i)); ++i) {
    set[*key] = value_of("GIT_CONFIG_VALUE_" + std::to_string(i)).value_or("(no value)");
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"core.fsmonitor", "false"},       {"core.hooksPath", "/dev/null"},   {"core.pager", "cat"},
      {"core.editor", "false"},          {"sequence.editor", "false"},      {"core.sshCommand", ""},
      {"core.gitProxy", ""},             {"core.askPass", ""},              {"core.alternateRefsCommand", ""},
      {"credential.helper", ""},         {"gpg.program", "false"},          {"gpg.openpgp.program", "false"},
      {"gpg.x509.program", "false"},     {"gpg.ssh.program", "false"},      {"log.showSignature", "false"},
      {"help.format", "man"},            {"man.viewer", "man"},             {"protocol.allow", "never"},
  };
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(set.contains(key)) << key << " is not overridden";
    EXPECT_EQ(set[key], value) << key;
  }
}

// A runtime folder (the session bus, the keyring) outside the private /tmp
// and /run is made private too; one inside them, or none, adds nothing.
TEST(SandboxPlaces, ARuntimeFolderOutsideRunAndTmpBecomesPrivate) {
  std::string pattern = "/var/tmp/quirel-runtime-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path outside = pattern;
  std::shared_ptr<void> removed(nullptr, [&](void*) { fs::remove_all(outside); });
  TempDir under_tmp;
  TempDir ws;
  // How often each runtime folder is itself made private: /run is once, as
  // always.
  for (const auto& [runtime, times] : std::vector<std::pair<std::optional<fs::path>, int>>{
           {outside, 1}, {under_tmp.path(), 0}, {fs::path("/run"), 1}, {outside / "gone", 0}, {std::nullopt, 0}}) {
    SandboxPlaces places{"", "", runtime};
    auto args = sandbox_arguments({SandboxKind::Command, ws.path()}, places);
    std::vector<std::string> tmpfs;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--tmpfs") tmpfs.push_back(args[i + 1]);
    }
    auto named = runtime ? runtime->string() : "(none)";
    EXPECT_EQ(std::count(tmpfs.begin(), tmpfs.end(), named), times) << named;
    EXPECT_EQ(std::count(tmpfs.begin(), tmpfs.end(), "/tmp"), 1) << named;
    EXPECT_EQ(std::count(tmpfs.begin(), tmpfs.end(), "/run"), 1) << named;
  }
}

// A repository whose configuration and attributes name programs for every
// hook git offers a harmless-looking command; each leaves a marker.
TEST(SandboxedGit, RunsNoProgramThatTheRepositoryNames) {
  TempDir repo;
  TempDir markers;
  TempDir tools;
  auto git = [&](const std::string& line, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    ProcessSpec spec{"sh", {"-c", line}, repo.path(), env};
    spec.set_env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
    spec.set_env.emplace_back("GIT_CONFIG_GLOBAL", "/dev/null");
    auto run = run_process(spec);
    EXPECT_TRUE(run.ok());
    return run ? run->stdout_bytes + run->stderr_bytes : "";
  };
  git("git init -q && echo a > a.txt && git add a.txt && git -c user.email=t@t -c user.name=t commit -qm one");
  auto mark = [&](const std::string& name) { return "touch " + (markers.path() / name).string() + "; "; };
  std::ofstream(repo / ".gitattributes") << "* diff=x filter=y\n";
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"core.fsmonitor", mark("fsmonitor") + "true"},
           {"diff.x.textconv", mark("textconv") + "cat"},
           {"diff.x.command", mark("external-diff") + "true"},
           {"diff.external", mark("diff-external") + "true"},
           {"filter.y.clean", mark("clean") + "cat"},
           {"filter.y.smudge", mark("smudge") + "cat"},
           {"core.hooksPath", markers.path().string()},
       }) {
    git("git config '" + key + "' '" + value + "'");
  }
  std::ofstream(repo / "a.txt") << "b\n";
  // The host's git really runs them: the fixture is hostile.
  git("git status --short >/dev/null; git diff >/dev/null");
  EXPECT_TRUE(fs::exists(markers / "fsmonitor"));
  EXPECT_TRUE(fs::exists(markers / "clean"));
  fs::remove_all(markers.path());
  fs::create_directories(markers.path());

  auto real_git = find_on_path("git", std::getenv("PATH"));
  ASSERT_TRUE(real_git);
  std::ofstream(tools / "git") << git_shim_script(*real_git);
  fs::permissions(tools / "git", fs::perms::owner_all);
  auto env = sandboxed_git_environment([](const char* name) { return std::getenv(name); },
                                       SandboxPlaces{"", "", std::nullopt, tools.path()});
  for (auto& [name, value] : env) {
    if (name == "PATH") value = tools.path().string() + ":" + std::getenv("PATH");
  }
  auto status = git("git status --short", env);
  EXPECT_NE(status.find(" M a.txt"), std::string::npos) << status;
  auto diff = git("git diff", env);
  EXPECT_NE(diff.find("-a\n+b\n"), std::string::npos) << diff;
  EXPECT_NE(git("git log -p", env).find("+a\n"), std::string::npos);
  EXPECT_NE(git("git show HEAD", env).find("+a\n"), std::string::npos);
  // Naming the repository from elsewhere, or the driver on the line.
  auto elsewhere = git("cd / && git -C '" + repo.path().string() + "' diff", env);
  EXPECT_NE(elsewhere.find("-a\n+b\n"), std::string::npos) << elsewhere;
  git("cd / && git --git-dir='" + (repo / ".git") + "' --work-tree='" + repo.path().string() + "' diff", env);
  git("git -c 'filter.y.clean=" + mark("line-clean") + "cat' diff", env);
  EXPECT_TRUE(fs::is_empty(markers.path())) << "a configured program ran";
}

}  // namespace
}  // namespace quirel
