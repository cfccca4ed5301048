// Nothing the host starts outlives it, however it ends: a real host (the
// command table without a window) runs an MCP server that ignores the end of
// its input and SIGTERM, and a push whose ssh hangs while ignoring SIGTERM
// too; then the host is killed outright.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/json.h"
#include "framework/process.h"
#include "mcp_test_support.h"
#include "process_support.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<pid_t> pids_in(const fs::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// The process group of a live process, from /proc.
pid_t group_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state;
  pid_t parent = 0, group = 0;
  fields >> state >> parent >> group;
  return group;
}

// Whether a process that is not a zombie is left in `group`.
bool group_alive(pid_t group) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    if (!testing::process_ended(pid) && group_of(pid) == group) return true;
  }
  return false;
}

class Host {
 public:
  explicit Host(std::vector<std::pair<std::string, std::string>> env) {
    auto child = ChildProcess::start({QUIREL_DISPATCH_BIN, {}, {}, std::move(env)});
    EXPECT_TRUE(child.ok()) << child.error();
    child_ = std::move(child).value();
  }
  // Sends one call; its answer is not awaited.
  void send(const std::string& command, const Json& args) {
    ASSERT_TRUE(child_->write(dump_compact(Json{{"cmd", command}, {"args", args}}) + "\n"));
  }
  Json answer() {
    for (;;) {
      auto read = child_->read_line(std::chrono::steady_clock::now() + 30s);
      EXPECT_EQ(read.kind, ChildProcess::LineRead::Kind::line) << read.text;
      if (read.kind != ChildProcess::LineRead::Kind::line) return Json();
      auto line = parse_json(read.text);
      if (line && !line->contains("event")) return *line;
    }
  }
  ChildProcess& process() { return *child_; }

 private:
  std::unique_ptr<ChildProcess> child_;
};

TEST(ChildLifetime, ServersAndAHangingPushEndWhenTheHostIsKilled) {
  testing::TempDir dir;
  auto pids = dir.path() / "pids";
  fs::create_directories(dir.path() / "home");
  // A server behind a shell that does not exec it, both deaf to SIGTERM; the
  // fixture keeps running after its input has ended.
  auto server = testing::fixture_server("deaf", {"lingering"}, pids);
  std::string node_line = "node";
  for (const auto& arg : server.args) node_line += " '" + arg + "'";
  Json config{{"id", "deaf"},
              {"name", "deaf"},
              {"command", "sh"},
              {"args", {"-c", "trap '' TERM; echo $$ >> '" + pids.string() + "'; " + node_line + "; true"}},
              {"env", {{"FIXTURE_PID_FILE", pids.string()}}},
              {"enabled", true},
              {"transport", "stdio"}};

  // An ssh that records itself and hangs, deaf to SIGTERM, under the push.
  auto repo = dir.path() / "repo";
  fs::create_directories(repo);
  auto git = [&](std::vector<std::string> args) {
    auto run = run_process({"git", std::move(args), repo});
    ASSERT_TRUE(run.ok() && run->status.success()) << (run ? run->stderr_bytes : run.error());
  };
  git({"init", "-q"});
  git({"-c", "user.name=T", "-c", "user.email=t@example.test", "commit", "-q", "--allow-empty", "-m", "first"});
  git({"remote", "add", "origin", "ssh://example.invalid/repo.git"});
  git({"config", "remote.origin.push", "refs/heads/*:refs/heads/*"});
  auto ssh = dir.path() / "hanging-ssh";
  std::ofstream(ssh) << "#!/bin/sh\ntrap '' TERM\necho $$ >> '" << pids.string() << "'\nsleep 600 &\necho $! >> '"
                     << pids.string() << "'\nwait\n";
  fs::permissions(ssh, fs::perms::owner_all);

  Host host({{"HOME", (dir.path() / "home").string()}, {"GIT_SSH_COMMAND", ssh.string()}});
  host.send("mcp_add_server", {{"config", config}});
  EXPECT_EQ(host.answer(), Json({{"ok", nullptr}}));
  host.send("git_push", {{"cwd", repo.string()}, {"remote", "origin"}});
  // sh and node of the server, the hanging ssh and its sleep.
  ASSERT_TRUE(testing::eventually([&] { return pids_in(pids).size() >= 4; })) << pids_in(pids).size();

  std::set<pid_t> groups;
  for (pid_t pid : pids_in(pids)) groups.insert(group_of(pid));
  EXPECT_FALSE(groups.count(host.process().pid())) << "children lead groups of their own";
  ::kill(host.process().pid(), SIGKILL);
  (void)host.process().wait();

  for (pid_t pid : pids_in(pids)) {
    EXPECT_TRUE(testing::eventually([&] { return testing::process_ended(pid); })) << "process " << pid << " outlived";
  }
  for (pid_t group : groups) {
    EXPECT_TRUE(testing::eventually([&] { return !group_alive(group); })) << "group " << group << " outlived";
  }
}

// A child's parent-death signal follows the thread that forked it; the
// runner's children must not die with a worker thread that has ended.
TEST(ChildLifetime, AChildOutlivesTheThreadThatStartedIt) {
  std::unique_ptr<ChildProcess> child;
  std::thread([&] {
    auto started = ChildProcess::start({"sh", {"-c", "read line; echo \"got $line\""}});
    ASSERT_TRUE(started.ok()) << started.error();
    child = std::move(started).value();
  }).join();
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(child->write("hello\n"));
  auto read = child->read_line(std::chrono::steady_clock::now() + 10s);
  EXPECT_EQ(read.text, "got hello");
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace quirel
