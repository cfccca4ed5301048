/*
 * Tests the bubblewrap sandbox at several levels: the functions that scan a workspace and build
 * arguments and environments, real runs inside it, and what happens when it cannot be set up. The
 * fixture lays out a temporary home and workspace with marked secrets; run_inside wraps a line,
 * runs it, cleans up and returns both output streams, so that a test compares plain text. The real
 * runs need bwrap and python3 on the machine. Other tests cover the rules of the network gate and
 * the git settings that keep a repository from naming programs to run.
 */
#include "ai/tools/command_sandbox.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "ai/tools/shell_tool.h"
#include "chat_test_support.h"
#include "scoped_env.h"
#include "framework/ids.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::ChatApp;
using testing::TempDir;

// Written into the files that must stay hidden, so that counting this one text in a run's output
// shows a leak.
constexpr std::string_view kSecret = "SECRET-7f3a";

// The sink captures this object by address, so a Logged must outlive the sandbox that writes to it
// and must not be moved meanwhile.
struct Logged {
  std::vector<std::string> lines;
  std::function<void(std::string)> sink() {
    return [this](std::string line) { lines.push_back(std::move(line)); };
  }
};

// True only when the words stand next to each other in this order, so a flag is matched together
// with its own operands and not with those of another flag.
bool follows(const std::vector<std::string>& args, const std::vector<std::string>& words) {
  return std::search(args.begin(), args.end(), words.begin(), words.end()) != args.end();
}

// Gives args.size() when the words do not occur. A less-than check therefore fails when the first
// sequence is missing, while the second one needs a presence check of its own.
ptrdiff_t position(const std::vector<std::string>& args, const std::vector<std::string>& words) {
  return std::search(args.begin(), args.end(), words.begin(), words.end()) - args.begin();
}

// A home with secrets in and beyond the protected places, the app's own
// folder, and a workspace with protected entries deep inside.
class CommandSandboxTest : public ::testing::Test {
 protected:
  CommandSandboxTest() {
    for (auto name : {".ssh/id_rsa", ".aws/credentials", ".bash_history", ".config/rclone/rclone.conf",
                      ".cargo/credentials.toml", ".password-store/mail.gpg", "app/ai-config.json",
                      "web/storage.sqlite"}) {
      home_.write(name, std::string(kSecret) + " in " + name + "\n");
    }
    // Holds no marker, because git's own configuration is the one entry of the home that a command
    // is meant to see.
    home_.write(".gitconfig", "[user]\n\tname = Someone\n");
    ws_.write("notes.txt", "notes\n");
    for (auto name : {"sub/.ssh/id_rsa", "a/b/.aws/credentials", "deep/.netrc", "x/.git-credentials"}) {
      ws_.write(name, std::string(kSecret) + " in the workspace\n");
    }
    ws_.write("repo/.git/config", "[core]\n");
    ws_.write("repo/.git/hooks/pre-commit", "#!/bin/sh\n");
    // This .git is a file that points to another folder, so the real configuration lies under a
    // name that does not give it away and still has to be kept read-only.
    ws_.write("linked/.git", "gitdir: ../gitdir\n");
    ws_.write("gitdir/config", "[core]\n");
  }

  // Every place lies under the temporary home, so the results do not depend on the real home of
  // the user who runs the tests.
  SandboxPlaces places() const {
    SandboxPlaces places{home_.path(), {home_.path() / "app", home_.path() / "web"}};
    places.programs = ProgramPlaces{home_.path(), home_.path() / ".local/share", home_.path() / ".config"};
    return places;
  }

  CommandSandbox sandbox(Logged& log, size_t limit = 100'000) const {
    // getenv gives null when PATH is unset, and a string must not be built from null.
    const char* path = std::getenv("PATH");
    return CommandSandbox({path ? path : "", places(), log.sink(), limit});
  }

  // The line's output inside a sandbox of `kind`, both streams.
  std::string run_inside(const std::string& line, SandboxKind kind = SandboxKind::Command,
                         std::vector<std::filesystem::path> readable = {}) {
    Logged log;
    auto box = sandbox(log);
    SandboxRequest request{kind, ws_.path(), {}, std::move(readable)};
    // Only Python asks for a writable workspace; for a command the list stays empty.
    if (kind == SandboxKind::Python) request.writable.push_back(ws_.path());
    ProcessSpec inner = kind == SandboxKind::Python ? ProcessSpec{"/usr/bin/python3", {"-c", line}, ws_.path()}
                                                    : ProcessSpec{"sh", {"-c", line}, ws_.path()};
    // The shell expands ~ from HOME, so the cases that look into ~ reach the fixture's home and
    // not the user's.
    inner.set_env = {{"HOME", home_.path().string()}};
    auto wrapped = box.wrap(inner, request);
    EXPECT_TRUE(wrapped.ok()) << wrapped.error();
    if (!wrapped) return {};
    auto run = run_process(wrapped->spec, RunOptions{.time_limit = std::chrono::seconds(20)});
    EXPECT_TRUE(run.ok());
    // Clean-up comes after the process has ended, since it removes what the run itself created.
    // The list replaces that of the run before; when wrapping fails the function has already
    // returned and the old list stays.
    removed_ = box.clean_up(request, *wrapped);
    return run ? run->stdout_bytes + run->stderr_bytes : "";
  }

  TempDir home_;
  TempDir ws_;
  std::vector<std::string> removed_;
};

TEST_F(CommandSandboxTest, LooksThroughTheWorkspaceForWhatToHideAndWhatToKeepReadOnly) {
  auto view = scan_workspace(ws_.path(), places(), 1000);
  ASSERT_TRUE(view.ok()) << view.error();
  auto has = [](const std::vector<fs::path>& list, const fs::path& place) {
    return std::find(list.begin(), list.end(), place) != list.end();
  };
  // The entry itself is listed, such as sub/.ssh, and not the id_rsa inside it: hiding the folder
  // covers its contents.
  for (auto name : {"sub/.ssh", "a/b/.aws", "deep/.netrc", "x/.git-credentials"}) {
    EXPECT_TRUE(has(view->hidden, ws_.path() / name)) << name;
  }
  for (auto name : {"repo/.git", "linked/.git", "gitdir"}) EXPECT_TRUE(has(view->read_only, ws_.path() / name)) << name;
  EXPECT_FALSE(has(view->read_only, ws_.path() / "repo/.git/hooks")) << "the folder's bind covers what it holds";
  EXPECT_FALSE(has(view->hidden, ws_.path() / "notes.txt"));

  // The home as the workspace: its dot entries and the app's folders too.
  auto home_view = scan_workspace(home_.path(), places(), 1000);
  ASSERT_TRUE(home_view.ok()) << home_view.error();
  for (auto name : {".config", ".cargo", ".password-store", ".gitconfig", ".bash_history", "app", "web"}) {
    EXPECT_TRUE(has(home_view->hidden, home_.path() / name)) << name;
  }
  // These two are on the hidden list as well: being hidden does not take an entry off the
  // read-only list.
  for (auto name : {".config", ".gitconfig"}) EXPECT_TRUE(has(home_view->read_only, home_.path() / name)) << name;

  struct Refusal {
    fs::path workspace;
    size_t limit;
    std::string error;
  };
  // The workspace has eight entries at its top level alone, so a limit of 5 is exceeded at once.
  // The scan then fails as a whole, because a partial view would leave protected entries out of
  // the hidden list.
  for (const auto& [workspace, limit, error] : std::vector<Refusal>{
           {ws_.path(), 5, "the workspace has more than 5 entries to look through"},
           {home_.path() / ".ssh", 1000, "the workspace is itself a protected place"},
           {home_.path() / "app", 1000, "the workspace is itself a protected place"},
       }) {
    auto refused = scan_workspace(workspace, places(), limit);
    ASSERT_FALSE(refused.ok()) << workspace;
    EXPECT_EQ(refused.error(), error);
  }
}

TEST_F(CommandSandboxTest, ArgumentsForEachKind) {
  auto sandboxes = places();
  sandboxes.tools_dir = "/opt/tools";
  sandboxes.gate_dir = "/tmp/gate";
  // One hidden folder and one hidden file, since they are covered differently: the folder by an
  // empty tmpfs, the file by /dev/null bound over it.
  WorkspaceView view{{ws_.path() / "sub/.ssh", ws_.path() / "deep/.netrc"}, {ws_.path() / "repo/.git"}};
  const std::string ws = ws_.path().string(), home = home_.path().string();
  struct Case {
    SandboxKind kind;
    std::vector<std::vector<std::string>> present;
    std::vector<std::vector<std::string>> absent;
  };
  // The tools folder goes to commands alone and the gate folder to Python alone. A command's
  // workspace is bound read-only as a whole, so repo/.git needs no bind of its own there; in
  // Python's writable workspace it does.
  const std::vector<Case> cases = {
      {SandboxKind::Command,
       {{"--ro-bind", "/usr", "/usr"}, {"--ro-bind", "/etc", "/etc"}, {"--tmpfs", "/tmp"}, {"--tmpfs", "/run"},
        {"--tmpfs", home}, {"--ro-bind", home + "/.gitconfig", home + "/.gitconfig"}, {"--ro-bind", ws, ws},
        {"--tmpfs", ws + "/sub/.ssh"}, {"--dev-bind", "/dev/null", ws + "/deep/.netrc"},
        {"--ro-bind", "/opt/tools", "/tmp/.quirel-tools"}, {"--dev", "/dev"}, {"--proc", "/proc"}, {"--unshare-all"},
        {"--die-with-parent"}, {"--new-session"}, {"--cap-drop", "ALL"}, {"--chdir", ws}},
       {{"--ro-bind", "/", "/"}, {"--share-net"}, {"--bind", ws, ws}, {"--ro-bind", "/tmp/gate", "/run/.quirel-net"},
        {"--ro-bind", ws + "/repo/.git", ws + "/repo/.git"}}},
      {SandboxKind::Python,
       {{"--ro-bind", "/usr", "/usr"}, {"--tmpfs", home}, {"--bind", ws, ws},
        {"--ro-bind", ws + "/repo/.git", ws + "/repo/.git"}, {"--tmpfs", ws + "/sub/.ssh"},
        {"--ro-bind", "/tmp/gate", "/run/.quirel-net"}, {"--ro-bind", home + "/app/runtime", home + "/app/runtime"},
        {"--unshare-all", "--die-with-parent"}, {"--cap-drop", "ALL"}},
       {{"--ro-bind", "/", "/"}, {"--share-net"}, {"--ro-bind", ws, ws}, {"--bind", home + "/app/runtime"},
        {"--ro-bind", "/opt/tools", "/tmp/.quirel-tools"}}},
  };
  for (const auto& c : cases) {
    // Both kinds name the workspace as writable here, yet a command is still expected to get
    // --ro-bind: the kind decides, not the list alone.
    SandboxRequest request{c.kind, ws_.path(), {ws_.path()}, {home_.path() / "app/runtime"}};
    auto args = sandbox_arguments(request, sandboxes, view);
    for (const auto& words : c.present) EXPECT_TRUE(follows(args, words)) << words.front() << " " << words.back();
    for (const auto& words : c.absent) EXPECT_FALSE(follows(args, words)) << words.front() << " " << words.back();
    // The private folders first, the workspace inside them next, then what
    // is kept read-only, then what is hidden.
    std::vector<std::string> workspace_bind = {c.kind == SandboxKind::Python ? "--bind" : "--ro-bind", ws, ws};
    // bwrap mounts in the order of its arguments, and a later mount covers an earlier one. A tmpfs
    // on /tmp placed after the bind would cover a workspace below /tmp, and a bind placed after
    // the tmpfs on sub/.ssh would show the keys again.
    EXPECT_LT(position(args, {"--tmpfs", "/tmp"}), position(args, workspace_bind));
    EXPECT_LT(position(args, workspace_bind), position(args, {"--tmpfs", ws + "/sub/.ssh"}));
    if (c.kind == SandboxKind::Python) {
      EXPECT_LT(position(args, {"--ro-bind", ws + "/repo/.git"}), position(args, {"--tmpfs", ws + "/sub/.ssh"}));
    }
  }
  // The home as the workspace: shown at its place, its own .gitconfig not
  // bound again; no workspace: nothing of it, the run starts in /tmp.
  auto as_home = sandbox_arguments({SandboxKind::Command, home_.path()}, sandboxes, {});
  // The other way round, the empty tmpfs would cover the very workspace that was just bound.
  EXPECT_LT(position(as_home, {"--tmpfs", home}), position(as_home, {"--ro-bind", home, home}));
  EXPECT_FALSE(follows(as_home, {"--ro-bind", home + "/.gitconfig"}));
  // The runtime folder is in the writable list this time, so it is bound with --bind; in the cases
  // above it was in the readable list and got --ro-bind.
  auto none = sandbox_arguments({SandboxKind::Python, {}, {home_.path() / "app/runtime"}}, sandboxes, {});
  EXPECT_TRUE(follows(none, {"--bind", home + "/app/runtime", home + "/app/runtime"}));
  EXPECT_TRUE(follows(none, {"--chdir", "/tmp"}));
}

TEST(SandboxEnvironment, KeepsOnlyTheAllowListAndWhatTheToolSets) {
  // A mix of names to keep, names to drop, and names whose values have to change: PWD, PATH and
  // GIT_CONFIG_COUNT.
  const std::vector<std::string> host = {
      "PATH=/usr/bin:/bin", "HOME=/home/u", "LANG=C.UTF-8", "LC_TIME=en_GB.UTF-8", "TERM=xterm", "TZ=UTC",
      "GITHUB_TOKEN=ghp-marker", "DISPLAY=:0", "XAUTHORITY=/home/u/.Xauthority", "XDG_RUNTIME_DIR=/run/user/1",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus", "GIT_CONFIG_COUNT=1", "LD_PRELOAD=/x.so", "PWD=/elsewhere",
  };
  SandboxPlaces places{"/home/u", {}, "/opt/tools"};
  auto command = sandbox_environment(host, {SandboxKind::Command, "/work/ws"}, places, {});
  auto python = sandbox_environment(host, {SandboxKind::Python, "/work/ws"}, places, {{"PYTHONIOENCODING", "utf-8"}});
  auto value = [](const auto& env, std::string_view name) -> std::optional<std::string> {
    for (const auto& [key, text] : env) {
      if (key == name) return text;
    }
    return std::nullopt;
  };
  for (const auto* env : {&command, &python}) {
    for (auto name : {"GITHUB_TOKEN", "DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                      "LD_PRELOAD"}) {
      EXPECT_FALSE(value(*env, name)) << name;
    }
    // All but PWD keep the host's value. PWD becomes the workspace, because the run starts there
    // and not in /elsewhere.
    for (auto [name, text] : std::vector<std::pair<const char*, const char*>>{
             {"HOME", "/home/u"}, {"LANG", "C.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}, {"TERM", "xterm"}, {"TZ", "UTC"},
             {"PWD", "/work/ws"}}) {
      EXPECT_EQ(value(*env, name), text) << name;
    }
  }
  // /opt/tools is the folder's place on the host; inside the sandbox it is mounted at
  // /tmp/.quirel-tools, so PATH has to name that. It comes first, so that its programs are found
  // before those in /usr/bin.
  EXPECT_EQ(value(command, "PATH"), "/tmp/.quirel-tools:/usr/bin:/bin");
  // git reads as many key and value pairs as this number says. The host's 1 is replaced, since
  // with it git would read pair 0 and ignore pairs 1 to 17.
  EXPECT_EQ(value(command, "GIT_CONFIG_COUNT"), "18");
  EXPECT_EQ(value(command, "GIT_CONFIG_KEY_0"), "core.fsmonitor");
  EXPECT_EQ(value(python, "PATH"), "/usr/bin:/bin");
  EXPECT_EQ(value(python, "PYTHONIOENCODING"), "utf-8");
  // Python gets no git settings, and the host's own count must not slip through either.
  EXPECT_FALSE(value(python, "GIT_CONFIG_COUNT"));
}

TEST_F(CommandSandboxTest, NothingEscapesACommand) {
  // The random part keeps the name from meeting a file that is already in the host's /tmp, which
  // would spoil the check at the end.
  std::string host_file = "/tmp/quirel-sandbox-" + random_uuid_v4();
  testing::ScopedEnv env;
  // Set in the test process itself, whose environment a child inherits unless it is filtered on
  // the way.
  env.set("QUIREL_TEST_MARKER", "MARKER-5d1c");
  struct Case {
    std::string line;
    std::string expected;  // the output, exactly
  };
  // grep -c prints its count even when that is 0, and the exit status is not looked at, so a run
  // without a leak answers 0. In /proc/net/dev only interface lines hold a colon, so 1 means that
  // a single interface is in sight. A pattern such as sub/.ss?/id_rsa finds nothing to match in an
  // emptied folder and reaches cat as it stands.
  const std::vector<Case> cases = {
      {"cat notes.txt", "notes\n"},
      // an empty home but for git's own configuration
      {"ls -A ~", ".gitconfig\n"},
      {"cat ~/.gitconfig | head -1", "[user]\n"},
      {"ls " + home_ / "app" + " " + home_ / "web" + " 2>&1 | grep -c 'No such file'", "2\n"},
      // protected entries at any depth, however globbed
      {"cat sub/.ss?/id_rsa a/*/.*/* deep/.netrc x/.git-credentials 2>&1 | grep -c " + std::string(kSecret), "0\n"},
      {"head -n 5 */.*/* */*/.*/* 2>/dev/null | grep -c " + std::string(kSecret), "0\n"},
      {"ls -A sub/.ssh a/b/.aws", "a/b/.aws:\n\nsub/.ssh:\n"},
      // the environment
      {"env | grep -c MARKER-5d1c", "0\n"},
      {"cat /proc/self/environ /proc/1/environ 2>/dev/null | tr '\\0' '\\n' | grep -c MARKER-5d1c", "0\n"},
      {"touch made 2>/dev/null || echo refused", "refused\n"},
      {"touch ~/made && ls ~ | grep -c made", "1\n"},  // the empty home is its own
      {"echo private > " + host_file + " && cat " + host_file, "private\n"},
      {"grep -c : /proc/net/dev", "1\n"},
      {"grep CapEff /proc/self/status | tr -d '\\t'", "CapEff:0000000000000000\n"},
      {"hostname sandboxed 2>/dev/null || echo refused", "refused\n"},
      {"ls -A /run; ls -A /tmp | grep -c -v -e '^quirel-ws-' -e '^.quirel-tools$'", "0\n"},  // mount points alone
      {"ls / | grep -c -x -e home -e root -e srv -e mnt -e media -e var", "0\n"},
      {"test $(ls /proc | grep -c '^[0-9]') -lt 6 && echo own pids", "own pids\n"},
  };
  // Each line gets a sandbox of its own, so a file made by one line cannot affect the next.
  for (const auto& [line, expected] : cases) EXPECT_EQ(run_inside(line), expected) << line;
  // The writes to the home and to /tmp succeeded inside; that the host has neither file shows that
  // they went to private folders which ended with the run.
  EXPECT_FALSE(fs::exists(ws_ / "made"));
  EXPECT_FALSE(fs::exists(home_ / "made"));
  EXPECT_FALSE(fs::exists(host_file));
}

TEST_F(CommandSandboxTest, APythonRunWritesTheWorkspaceButNothingThatStartsPrograms) {
  TempDir runtime;
  runtime.write("lib/site-packages/placeholder", "");
  // The script prints the system's reason, so a case can tell a path that is visible but locked,
  // Read-only file system, from one that is not there, No such file or directory.
  auto write = [](const std::string& target) {
    return "try:\n    open('" + target + "', 'w').write('x')\n    print('written')\n"
           "except OSError as error:\n    print(error.strerror)\n";
  };
  struct Case {
    std::string target;
    std::string expected;
  };
  // post-checkout does not exist yet: creating a new hook has to fail just as changing an existing
  // file does.
  for (const auto& [target, expected] : std::vector<Case>{
           {"made", "written\n"},
           {"repo/.git/config", "Read-only file system\n"},
           {"repo/.git/hooks/post-checkout", "Read-only file system\n"},
           {"linked/.git", "Read-only file system\n"},
           {"gitdir/config", "Read-only file system\n"},
           {runtime / "lib/site-packages/evil.pth", "Read-only file system\n"},
           {home_ / "made", "written\n"},  // the sandbox's own empty home
       }) {
    EXPECT_EQ(run_inside(write(target), SandboxKind::Python, {runtime.path()}), expected)
        << target;
  }
  // Read on the host: the write to the workspace arrived, while the refused one left the file as
  // the fixture wrote it.
  EXPECT_EQ(testing::slurp(ws_ / "made"), "x");
  EXPECT_EQ(testing::slurp(ws_ / "repo/.git/config"), "[core]\n");
  EXPECT_FALSE(fs::exists(runtime / "lib/site-packages/evil.pth"));
  EXPECT_FALSE(fs::exists(home_ / "made"));

  // What a script creates where programs start is gone after the run.
  EXPECT_EQ(run_inside("import os\nos.makedirs('.git/hooks')\nopen('.git/config', 'w').write('[core]\\n')\n"
                       "os.makedirs('plain/.git')\nopen('notes.txt', 'a').write('more\\n')",
                       SandboxKind::Python),
            "");
  // Paths are relative to the workspace. The repo/.git that was there before the run is not among
  // them, and plain stays although the .git inside it goes.
  EXPECT_EQ(removed_, (std::vector<std::string>{".git", "plain/.git"}));
  EXPECT_FALSE(fs::exists(ws_ / ".git"));
  EXPECT_FALSE(fs::exists(ws_ / "plain/.git"));
  EXPECT_TRUE(fs::exists(ws_ / "plain"));
  EXPECT_EQ(testing::slurp(ws_ / "notes.txt"), "notes\nmore\n");
}

TEST_F(CommandSandboxTest, APythonRunReachesNothingOfThisMachine) {
  // A listener on the host's loopback, one on an abstract address (as a
  // display or a session bus listens) and one on a path outside the view.
  int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the kernel picks a free one at bind; getsockname below reads back
  // which.
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  ::listen(tcp, 4);
  socklen_t size = sizeof loopback;
  ::getsockname(tcp, reinterpret_cast<sockaddr*>(&loopback), &size);
  std::string abstract_name = "quirel-test-" + random_uuid_v4();
  int abstract = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract address begins with a zero byte, which the initialisation has already put at index
  // 0, so the name starts at 1. It has no terminator: the length given to bind has to end exactly
  // with the name, or the name would include the padding and the script's connect could not match
  // it. 12 characters and a UUID of 36 make 48, well within sun_path.
  std::memcpy(address.sun_path + 1, abstract_name.data(), abstract_name.size());
  ASSERT_EQ(::bind(abstract, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract_name.size())),
            0);
  ::listen(abstract, 4);
  const std::string port = std::to_string(ntohs(loopback.sin_port));
  // Direct connections should fail for want of a route, whereas the gate answers with a 403; the
  // script prints failed for the one and refused for the other, so a dead proxy does not pass for
  // a refusal. In /proc/net/tcp the state 0A marks a listening socket and ports are four hex
  // digits: port 8080 would read 1F90.
  const std::string code =
      "import os, socket, urllib.request\n"
      "def tcp():\n    socket.create_connection(('127.0.0.1', " + port + "), timeout=5)\n"
      "def abstract():\n    s = socket.socket(socket.AF_UNIX)\n    s.connect('\\0" + abstract_name + "')\n"
      "def through_proxy(url):\n    return lambda: urllib.request.urlopen(url, timeout=10).read()\n"
      "checks = [('tcp', tcp), ('abstract', abstract),\n"
      "          ('proxy-loopback', through_proxy('http://127.0.0.1:" + port + "/')),\n"
      "          ('proxy-private', through_proxy('http://10.1.2.3/')),\n"
      "          ('proxy-localhost', through_proxy('https://localhost:" + port + "/'))]\n"
      "for name, check in checks:\n"
      "    try:\n        check()\n        print(name, 'reached')\n"
      "    except Exception as error:\n        print(name, 'refused' if '403' in str(error) else 'failed')\n"
      "listening = [line.split()[1] for line in open('/proc/net/tcp') if line.split()[3] == '0A']\n"
      "print('%04X' % " + port + " in [address.split(':')[1] for address in listening])\n"
      "print(os.environ.get('HTTPS_PROXY', '').startswith('http://127.0.0.1:'))\n";
  // False means that the host's listener is not among the sandbox's sockets; True means that the
  // proxy is offered on the sandbox's own loopback.
  EXPECT_EQ(run_inside(code, SandboxKind::Python),
            "tcp failed\nabstract failed\nproxy-loopback refused\nproxy-private refused\nproxy-localhost refused\n"
            "False\nTrue\n");
  ::close(tcp);
  ::close(abstract);
}

TEST(NetworkGate, JudgesEveryAddressOfTheTarget) {
  // The result is dereferenced unchecked, so only well-formed addresses may be passed.
  auto ip = [](const char* text) { return *fetch::IpAddress::parse(text); };
  // The second address is in no private range, so only this list can be the reason for refusing
  // it.
  const std::vector<fetch::IpAddress> local = {ip("127.0.0.1"), ip("198.51.100.7")};
  struct Case {
    std::vector<fetch::IpAddress> addresses;
    bool allowed;
  };
  for (const auto& [addresses, allowed] : std::vector<Case>{
           {{ip("203.0.113.10")}, true},
           {{ip("2001:db8::1")}, true},
           {{ip("198.51.100.7")}, false},  // this machine's own
           {{ip("203.0.113.10"), ip("10.0.0.1")}, false},
           {{ip("192.168.1.1")}, false},
           {{ip("169.254.169.254")}, false},
           {{ip("::ffff:127.0.0.1")}, false},
           {{ip("fd00::1")}, false},
           {{}, false},
       }) {
    // front() must not be called on an empty list, hence the separate word for that case.
    EXPECT_EQ(gate_allows(addresses, local), allowed) << (addresses.empty() ? "none" : addresses.front().text());
  }
}

TEST(NetworkGate, ReadsTheTargetOfEachRequestForm) {
  struct Case {
    std::string line;
    std::string host, port, origin_line;  // host empty: refused
  };
  // Plain http without a port means 80, and a missing path becomes /. A CONNECT has to name its
  // port, and 99999 is beyond the highest, 65535. origin_line is the request as the target itself
  // expects it, without scheme and host; a CONNECT only opens a tunnel, so it has none.
  for (const auto& c : std::vector<Case>{
           {"CONNECT example.org:443 HTTP/1.1", "example.org", "443", ""},
           {"CONNECT [2001:db8::1]:8443 HTTP/1.1", "2001:db8::1", "8443", ""},
           {"GET http://203.0.113.10/page?q=1 HTTP/1.1", "203.0.113.10", "80", "GET /page?q=1 HTTP/1.1"},
           {"POST http://example.org:8080 HTTP/1.0", "example.org", "8080", "POST / HTTP/1.0"},
           {"GET /relative HTTP/1.1", "", "", ""},
           {"GET ftp://example.org/ HTTP/1.1", "", "", ""},
           {"CONNECT example.org HTTP/1.1", "", "", ""},
           {"CONNECT example.org:99999 HTTP/1.1", "", "", ""},
           {"CONNECT example.org:443 SPDY/3", "", "", ""},
       }) {
    auto target = parse_gate_request(c.line);
    if (c.host.empty()) {
      EXPECT_FALSE(target.ok()) << c.line;
      // A refused request holds no target, so the fields below must not be read.
      continue;
    }
    ASSERT_TRUE(target.ok()) << c.line << ": " << target.error();
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->origin_line, c.origin_line);
  }
}

TEST_F(CommandSandboxTest, WithoutBubblewrapNothingIsWrappedAndTheReasonIsLoggedOnce) {
  TempDir no_bwrap;
  TempDir broken;
  // This bwrap is found but fails when run, and what it writes to stderr has to turn up in the
  // reason.
  broken.write("bwrap", "#!/bin/sh\necho 'No permissions to create new namespace' >&2\nexit 1\n");
  // A newly written file is not executable, and without this bit the case would not test a bwrap
  // that runs and fails.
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
    // Three rounds with two questions each make six refusals. Each wrap still returns the full
    // reason, while the log gets one line in all.
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(box.holds({SandboxKind::Command, ws_.path()}).ok());
      auto wrapped = box.wrap(ProcessSpec{"sh", {"-c", "ls"}}, {SandboxKind::Command, ws_.path()});
      ASSERT_FALSE(wrapped.ok());
      EXPECT_EQ(wrapped.error(), reason + "; commands that would run unasked ask first");
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{reason + "; commands that would run unasked ask first"});
  }
}

TEST_F(CommandSandboxTest, WhenTheSandboxCannotHoldTheRunAHarmlessLineAsksFirst) {
  TempDir no_bwrap;
  struct Case {
    std::string search_path;
    size_t limit;
    std::string logged;
  };
  // The second case has a PATH to search but a limit of 3, which the fixture's eight top-level
  // entries exceed, so there it is the workspace that rules the sandbox out.
  for (const auto& [search_path, limit, logged] : std::vector<Case>{
           {no_bwrap.path().string(), 100'000, "sandbox unavailable: bwrap not found on PATH"},
           {std::getenv("PATH"), 3, "sandbox cannot hold this workspace: the workspace has more than 3 entries"},
       }) {
    // A new app and log for each case, so that the count of log lines starts at zero.
    ChatApp chat;
    Logged log;
    chat.app().state<CommandSandboxState>().sandbox =
        std::make_shared<CommandSandbox>(CommandSandbox::Settings{search_path, places(), log.sink(), limit});
    // Has to be in place before execute is called, because the question is asked during that call
    // and this is what answers it, with no.
    chat.events().react([&](const testing::Event& event) {
      if (event.name == "shell-confirm") {
        chat.app().state<ShellConfirmState>().respond(event.payload["request_id"].get<std::string>(), false);
      }
    });
    for (std::string line : {"ls", "cat notes.txt", "git status"}) {
      auto outcome =
          RunShellTool().execute(Json{{"command", line}}, ToolContext{ws_.path().string(), chat.app(), {}, nullptr});
      // The denial can only come from the answer given above, so it proves that even ls was asked
      // about first.
      EXPECT_EQ(std::get<ToolResult>(outcome).content, "Command denied by user.") << line;
      EXPECT_EQ(chat.events().all().back().payload["command"], line);
    }
    // Three commands went through the same sandbox, but the reason is logged for the first alone.
    ASSERT_EQ(log.lines.size(), 1u);
    // Only the beginning is compared, since the line goes on with the advice that commands ask
    // first.
    EXPECT_TRUE(log.lines.front().starts_with(logged)) << log.lines.front();
  }
}

TEST(SandboxedGit, EmptiesEveryKeyThatNamesAProgram) {
  // The tools folder given here is a place on the host, yet PATH below has to name the fixed place
  // inside the sandbox.
  auto env = sandboxed_git_environment("/usr/bin", SandboxPlaces{"/home/x", {"/home/x/app"}, "/home/x/app/sandbox-tools"});
  EXPECT_EQ(env.front(), std::make_pair(std::string("GIT_CONFIG_KEY_0"), std::string("core.fsmonitor")));
  EXPECT_NE(std::find(env.begin(), env.end(), std::make_pair(std::string("GIT_CONFIG_COUNT"), std::string("18"))),
            env.end());
  EXPECT_NE(std::find(env.begin(), env.end(),
                      std::make_pair(std::string("PATH"), std::string("/tmp/.quirel-tools:/usr/bin"))),
            env.end());
}

// Every key that names a program git would run, or a transport, by name
// with the value that runs nothing.
TEST(SandboxedGit, OverridesEveryKeyThatNamesAProgram) {
  auto env = sandboxed_git_environment("/usr/bin", SandboxPlaces{});
  std::map<std::string, std::string> set;
  auto value_of = [&](const std::string& name) {
    auto found = std::find_if(env.begin(), env.end(), [&](const auto& entry) { return entry.first == name; });
    return found == env.end() ? std::optional<std::string>() : std::optional<std::string>(found->second);
  };
  // Stops at the first missing index, so a gap in the numbering would make the keys after it count
  // as not overridden.
  for (size_t i = 0; auto key = value_of("GIT_CONFIG_KEY_" + std::to_string(i)); ++i) {
    // Several keys are expected to hold an empty value, so a missing one needs a text of its own
    // to be told apart.
    set[*key] = value_of("GIT_CONFIG_VALUE_" + std::to_string(i)).value_or("(no value)");
  }
  // These are 18 pairs, the number that GIT_CONFIG_COUNT announces. git lets settings passed this
  // way outrank the repository's own file, so whatever that file names for these keys is not used.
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

// The host's runtime folder (the session bus, the keyring), wherever it is,
// is neither bound into the sandbox nor named in its environment.
TEST(SandboxPlaces, TheHostsRuntimeFolderIsNeverInSight) {
  // mkdtemp replaces the six X in place, so it needs a writable string, which then holds the real
  // path. The folder lies outside /tmp and /run, which the sandbox covers anyway.
  std::string pattern = "/var/tmp/quirel-runtime-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path outside = pattern;
  // A shared_ptr built with a deleter calls it even for a null pointer, so the folder is removed
  // at the end of the scope, also when an assertion returns early. The deleter refers to outside,
  // which is declared first and therefore still exists.
  std::shared_ptr<void> removed(nullptr, [&](void*) { fs::remove_all(outside); });
  TempDir under_tmp;
  TempDir ws;
  for (const auto& runtime : {outside, under_tmp.path(), fs::path("/run/user/0")}) {
    for (auto kind : {SandboxKind::Command, SandboxKind::Python}) {
      SandboxRequest request{kind, ws.path()};
      auto args = sandbox_arguments(request, SandboxPlaces{}, WorkspaceView{});
      EXPECT_EQ(std::find(args.begin(), args.end(), runtime.string()), args.end()) << runtime;
      auto env = sandbox_environment({"XDG_RUNTIME_DIR=" + runtime.string(), "PATH=/usr/bin"}, request,
                                     SandboxPlaces{}, {});
      for (const auto& [name, value] : env) {
        EXPECT_NE(name, "XDG_RUNTIME_DIR");
        // The path must not turn up inside another variable either, as it does in a session bus
        // address.
        EXPECT_EQ(value.find(runtime.string()), std::string::npos) << name;
      }
    }
    auto args = sandbox_arguments({SandboxKind::Command, ws.path()}, SandboxPlaces{}, WorkspaceView{});
    std::vector<std::string> tmpfs;
    // Comparing i + 1 with the size keeps the look at the next argument in range, also for an
    // empty list, where size() - 1 would wrap round.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--tmpfs") tmpfs.push_back(args[i + 1]);
    }
    // Exactly one each: a second tmpfs on /tmp or /run would cover whatever had been mounted below
    // it in between.
    EXPECT_EQ(std::count(tmpfs.begin(), tmpfs.end(), "/tmp"), 1) << runtime;
    EXPECT_EQ(std::count(tmpfs.begin(), tmpfs.end(), "/run"), 1) << runtime;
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
    // Together these keep the machine's and the user's git configuration out, so that what runs
    // depends on the repository and on the given environment.
    spec.set_env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
    spec.set_env.emplace_back("GIT_CONFIG_GLOBAL", "/dev/null");
    auto run = run_process(spec);
    EXPECT_TRUE(run.ok());
    return run ? run->stdout_bytes + run->stderr_bytes : "";
  };
  // Committed before the filters are configured, so they neither change the stored content nor
  // leave a marker at this point.
  git("git init -q && echo a > a.txt && git add a.txt && git -c user.email=t@t -c user.name=t commit -qm one");
  // The closing semicolon lets the real work follow: mark("clean") + "cat" touches the marker and
  // then passes the content on, so the filter still does its job and git carries on.
  auto mark = [&](const std::string& name) { return "touch " + (markers.path() / name).string() + "; "; };
  // Ties every file to the drivers x and y; without this line git would not use the diff.x and
  // filter.y settings at all.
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
  // A change that is not staged gives status and diff something to compare, and for that git has
  // to put the file through the clean filter.
  std::ofstream(repo / "a.txt") << "b\n";
  // The host's git really runs them: the fixture is hostile.
  git("git status --short >/dev/null; git diff >/dev/null");
  EXPECT_TRUE(fs::exists(markers / "fsmonitor"));
  EXPECT_TRUE(fs::exists(markers / "clean"));
  // The markers just left by the host's git have to go, or the last check would find them and
  // blame the sandboxed calls.
  fs::remove_all(markers.path());
  fs::create_directories(markers.path());

  auto real_git = find_on_path("git", std::getenv("PATH"));
  ASSERT_TRUE(real_git);
  // The shim gets the full path of the real git, because with the PATH set below the bare name git
  // finds the shim itself.
  std::ofstream(tools / "git") << git_shim_script(*real_git);
  fs::permissions(tools / "git", fs::perms::owner_all);
  auto env = sandboxed_git_environment(std::getenv("PATH"), SandboxPlaces{"", {}, tools.path()});
  for (auto& [name, value] : env) {
    // These commands run outside the sandbox, where /tmp/.quirel-tools is not mounted, so PATH is
    // pointed at the folder that really holds the shim.
    if (name == "PATH") value = tools.path().string() + ":" + std::getenv("PATH");
  }
  auto status = git("git status --short", env);
  // M in the second column means changed in the working tree but not staged: status still gives
  // its true answer with the programs switched off.
  EXPECT_NE(status.find(" M a.txt"), std::string::npos) << status;
  auto diff = git("git diff", env);
  // The configured diff commands only run true and print nothing, so a normal patch shows that
  // git's own diff did the work.
  EXPECT_NE(diff.find("-a\n+b\n"), std::string::npos) << diff;
  EXPECT_NE(git("git log -p", env).find("+a\n"), std::string::npos);
  EXPECT_NE(git("git show HEAD", env).find("+a\n"), std::string::npos);
  // Naming the repository from elsewhere, or the driver on the line.
  auto elsewhere = git("cd / && git -C '" + repo.path().string() + "' diff", env);
  EXPECT_NE(elsewhere.find("-a\n+b\n"), std::string::npos) << elsewhere;
  // The answers of this call and the next are not compared; they count only through the markers
  // they might leave.
  git("cd / && git --git-dir='" + (repo / ".git") + "' --work-tree='" + repo.path().string() + "' diff", env);
  git("git -c 'filter.y.clean=" + mark("line-clean") + "cat' diff", env);
  // Covers all the calls since the folder was emptied: a single marker from any of them fails the
  // test.
  EXPECT_TRUE(fs::is_empty(markers.path())) << "a configured program ran";
}

}  // namespace
}  // namespace quirel
