#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ai/tools/sandbox.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// root/ws is the workspace; root/project, root/outside lie beside it.
class Sandbox : public ::testing::Test {
 protected:
  Sandbox() {
    root.mkdir("ws/notes");
    root.write("ws/notes/a.md", "a");
    root.write("outside/secret.txt", "s");
    root.write("project/x", "x");
    fs::create_symlink(root.path() / "outside/secret.txt", root.path() / "ws/leak.txt");
    fs::create_symlink(root.path() / "outside/created.txt", root.path() / "ws/dangling_out");
    fs::create_symlink(root.path() / "ws/notes/later.md", root.path() / "ws/dangling_in");
    fs::create_symlink(root.path() / "ws", root.path() / "ws_link");
  }
  std::string ws() const { return root / "ws"; }

  TempDir root;
};

TEST_F(Sandbox, ResolvesInsideAndRefusesOutside) {
  struct Case {
    std::string path;
    std::string workspace;
    std::optional<std::string> resolved;
  };
  const std::string in = ws();
  const Case cases[] = {
      {"", in, in},
      {".", in, in},
      {"notes/a.md", in, in + "/notes/a.md"},
      {"notes/new.md", in, in + "/notes/new.md"},
      {"notes/../notes/./a.md", in, in + "/notes/a.md"},
      {in + "/notes/a.md", in, in + "/notes/a.md"},
      {"~", in, in + "/~"},
      {"reports/new.md", in, std::nullopt},
      {"..", in, std::nullopt},
      {"../outside/secret.txt", in, std::nullopt},
      {"../outside/missing.txt", in, std::nullopt},
      {"notes/../../outside/secret.txt", in, std::nullopt},
      {root / "outside/secret.txt", in, std::nullopt},
      {"leak.txt", in, std::nullopt},
      // A component test, not a test of the text's beginning.
      {root / "project/x", root / "proj", std::nullopt},
      // The answer names the canonical workspace, not the link it came through.
      {"notes/a.md", root / "ws_link", in + "/notes/a.md"},
      {root / "ws_link/notes/a.md", in, in + "/notes/a.md"},
      // No workspace, or one that is gone: everything is refused.
      {"", "", std::nullopt},
      {in + "/notes/a.md", "", std::nullopt},
      {"notes/a.md", root / "gone", std::nullopt},
  };
  root.mkdir("proj");
  for (const auto& c : cases) {
    EXPECT_EQ(sandbox_path(c.path, c.workspace), c.resolved) << c.path << " in " << c.workspace;
  }
}

TEST_F(Sandbox, AWriteFollowsALinkOnlyToAPlaceInside) {
  struct Case {
    std::string path;
    std::optional<std::string> file;
    std::vector<std::string> new_folders;
  };
  const std::string in = ws();
  const Case cases[] = {
      {"notes/a.md", in + "/notes/a.md", {}},
      {"report.md", in + "/report.md", {}},
      {"out/deep/report.md", in + "/out/deep/report.md", {"out", "deep"}},
      {"dangling_in", in + "/notes/later.md", {}},
      {"dangling_out", std::nullopt, {}},
      {"leak.txt", std::nullopt, {}},
      {"missing/../x.md", std::nullopt, {}},
      {"../outside/new.md", std::nullopt, {}},
      {root / "project/new/x.md", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto target = sandbox_write_target(c.path, in);
    ASSERT_EQ(target.has_value(), c.file.has_value()) << c.path;
    if (!target) continue;
    EXPECT_EQ(target->file.string(), *c.file) << c.path;
    EXPECT_EQ(target->new_folders, c.new_folders) << c.path;
  }
  EXPECT_FALSE(sandbox_write_target("a.md", ""));
}

TEST_F(Sandbox, NewFoldersAreMadeOneAtATimeAndNeverThroughALink) {
  auto target = sandbox_write_target("out/deep/report.md", ws());
  ASSERT_TRUE(target);
  ASSERT_TRUE(create_new_folders(*target));
  EXPECT_TRUE(fs::is_directory(root / "ws/out/deep"));

  // A link in the way of a folder to create fails instead of being entered.
  fs::create_symlink(root.path() / "outside/nowhere", root.path() / "ws/trap");
  auto trapped = sandbox_write_target("trap/x.md", ws());
  ASSERT_TRUE(trapped);
  EXPECT_FALSE(create_new_folders(*trapped));
  EXPECT_FALSE(fs::exists(root.path() / "outside/nowhere"));
}

}  // namespace
}  // namespace quirel
