// A private git world per test: a temporary HOME, no system configuration,
// a global configuration of its own (a name and e-mail for commits, "main"
// as the first branch, a slow alias) and a bare repository as the remote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/process.h"
#include "scoped_env.h"
#include "workspace_test_support.h"

namespace quirel::testing {

class GitSandbox : public ::testing::Test {
 protected:
  GitSandbox() {
    home_ = root_.mkdir("home");
    root_.write("gitconfig",
                "[user]\n\tname = Test Author\n\temail = author@example.test\n"
                "[init]\n\tdefaultBranch = main\n"
                "[alias]\n\tslow = \"!echo $$ > slow.pid; exec sleep 30\"\n");
    env_.set("HOME", home_);
    env_.set("GIT_CONFIG_NOSYSTEM", "1");
    env_.set("GIT_CONFIG_GLOBAL", root_ / "gitconfig");
    // A plain folder of the sandbox is never taken for part of an outer repository.
    env_.set("GIT_CEILING_DIRECTORIES", root_.path().string());
    for (auto name : {"GIT_SSH_COMMAND", "GIT_SSH", "GIT_ASKPASS", "SSH_ASKPASS", "GIT_DIR", "GIT_WORK_TREE"}) {
      env_.set(name, std::nullopt);
    }
  }

  // Runs git for the set-up, outside the code under test.
  std::string git(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", dir});
    auto run = run_process(ProcessSpec{.program = "git", .args = args});
    EXPECT_TRUE(run.ok() && run->status.success())
        << "git " << args[2] << ": " << (run.ok() ? run->stderr_bytes : run.error());
    return run.ok() ? run->stdout_bytes : "";
  }

  // A bare repository holding one commit of "readme.md", and a clone of it
  // that tracks it as "origin".
  std::string make_remote_and_clone(const std::string& clone_name = "work") {
    if (!std::filesystem::exists(root_ / "remote.git")) {
      git(root_.path(), {"init", "--bare", "-b", "main", root_ / "remote.git"});
      auto seed = root_.mkdir("seed");
      git(seed, {"init"});
      root_.write("seed/readme.md", "# Notes\n");
      git(seed, {"add", "readme.md"});
      git(seed, {"commit", "-m", "First notes"});
      git(seed, {"push", root_ / "remote.git", "main"});
    }
    git(root_.path(), {"clone", root_ / "remote.git", root_ / clone_name});
    return root_ / clone_name;
  }

  TempDir root_;
  std::string home_;
  ScopedEnv env_;
};

}  // namespace quirel::testing
