// A private git world per test: a temporary HOME, no system configuration,
// a global configuration of its own (a name and e-mail for commits, "main"
// as the first branch, a slow alias) and a bare repository as the remote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/process.h"
#include "workspace_test_support.h"

namespace quirel::testing {

// Sets environment variables for the life of the object, then puts the old
// values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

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
