/*
 * Covers the checks a path passes before it is used. is_protected_path looks for credential
 * locations in the path's text, and is_supported_file judges the extension. validate_path and
 * validate_parent first resolve a path against the file system and then apply the protection test
 * to the result; they differ in whether the last component is resolved too. Both return the
 * resolved path or an error text, which the table tests fold into one string to compare.
 */
#include "workspace/path_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "workspace_test_support.h"

namespace quirel {
namespace {

using testing::TempDir;

// Written out rather than derived from the pattern list, so that a misspelt
// pattern leaves its real path unprotected and fails here.
TEST(WorkspacePathGuard, RealCredentialPathsAreProtected) {
  // Both separator styles are tested on the same platform, since the check sees only text. The
  // backslash paths need not mean anything to the local file system.
  const char* const paths[] = {
      "/home/u/.ssh/id_ed25519",
      "/home/u/.gnupg/private-keys-v1.d/A1.key",
      "/home/u/.aws/credentials",
      "/home/u/.kube/config",
      "/home/u/.docker/config.json",
      "/home/u/.config/gcloud/application_default_credentials.json",
      "/home/u/.azure/accessTokens.json",
      "/etc/shadow",
      "/etc/passwd",
      "/home/u/.bash_history",
      "/home/u/.zsh_history",
      "/home/u/.node_repl_history",
      "/home/u/.npmrc",
      "/home/u/.pypirc",
      "/home/u/.config/gh/hosts.yml",
      "/home/u/.config/hub",
      "C:\\Users\\u\\.ssh\\id_rsa",
      "C:\\Users\\u\\.gnupg\\pubring.kbx",
      "C:\\Users\\u\\.aws\\credentials",
      "C:\\Users\\u\\.kube\\config",
      "C:\\Users\\u\\.docker\\config.json",
      "C:\\Users\\u\\.config\\gcloud\\credentials.db",
      "C:\\Users\\u\\.azure\\azureProfile.json",
      "C:\\Users\\u\\AppData\\Roaming\\gnupg\\trustdb.gpg",
      "C:\\Users\\u\\.bash_history",
      "C:\\Users\\u\\.npmrc",
      "C:\\Users\\u\\.pypirc",
      "C:\\Users\\u\\.node_repl_history",
      "C:\\Users\\u\\.config\\gh\\hosts.yml",
      "C:\\Users\\u\\.config\\hub",
  };
  for (const char* path : paths) EXPECT_TRUE(is_protected_path(path)) << path;
}

TEST(WorkspacePathGuard, ProtectionIsAPlainCaseSensitiveSubstringTest) {
  struct Case {
    const char* path;
    bool is_protected;
  };
  // Separators are not converted, so each style matches only its own patterns, and the two sets
  // are not mirror images. A pattern may also end inside a name: "/home/u/.config/ghost/x" is
  // caught through "/.config/gh".
  const Case cases[] = {
      {"/home/u/.sshkeys/a", true},           // a prefix of a longer name still matches
      {"/home/u/.config/ghost/x", true},      // any .config folder beginning with gh
      {"/home/u/.config/hubris", true},
      {"/home/u/.docker", true},
      {"/etc/passwd-", true},
      {"/home/u/my.ssh/a", false},            // no slash before the dot
      {"/home/u/.SSH/a", false},              // case-sensitive
      {"/home/u/.config/git/config", false},
      {"/home/u/projects/notes.md", false},
      {"/home/u/.zsh_history", true},
      {"C:\\Users\\u\\.zsh_history", false},  // the backslash half has no zsh entry
      {"\\etc\\passwd", false},               // nor the account files
      {"C:\\Users\\u\\AppData\\Roaming\\gnupg\\k", true},
      {"/home/u/AppData/Roaming/gnupg", false},  // nor the slash half this one
      {"C:\\Users\\u\\.config\\gh\\hosts.yml", true},
      {"/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_protected_path(c.path), c.is_protected) << c.path;
}

TEST(WorkspacePathGuard, InvalidUtf8InAPathIsReplacedBeforeTesting) {
  // Neither 0xff nor 0xfe can occur in UTF-8, so each becomes one U+FFFD. The rest of the text
  // stays intact, and "/.ssh" is still found.
  std::filesystem::path path(std::string("/home/\xff\xfe/.ssh/id"));
  EXPECT_TRUE(is_protected_path(path));
  EXPECT_EQ(path_text(path), "/home/\xEF\xBF\xBD\xEF\xBF\xBD/.ssh/id");
}

TEST(WorkspacePathGuard, ValidatePathResolvesTheFormsOfAPath) {
  TempDir dir;
  dir.write("docs/a.md", "x");
  dir.write("plain.txt", "x");
  std::filesystem::create_symlink(dir / "docs/a.md", dir / "link.md");
  // Joined as plain text below, so that the dots and doubled slashes reach validate_path as
  // written. The expected paths match only if the temporary folder's own path contains no links.
  const std::string root = dir.path().string();
  struct Case {
    std::string input;
    std::string expected;  // resolved path, or the error text
  };
  // A path that exists is resolved whole. Otherwise its parent is resolved and the file name is
  // put back on. For "plain.txt/.." the whole path fails because plain.txt is no folder; the
  // parent plain.txt then resolves, but ".." is no file name. The bare name fails because its
  // parent is empty, whereas "./b.md" works in a later test.
  const Case cases[] = {
      {dir / "docs/a.md", dir / "docs/a.md"},
      {root + "/docs/../docs/./a.md", dir / "docs/a.md"},
      {dir / "link.md", dir / "docs/a.md"},               // an existing link is followed
      {dir / "docs/new.md", dir / "docs/new.md"},         // a new file in an existing folder
      {root + "/docs/../new.md", dir / "new.md"},
      {root + "//docs//new.md", dir / "docs/new.md"},
      {dir / "missing/new.md", "Cannot access parent directory"},
      {dir / "missing/..", "Cannot access parent directory"},
      {dir / "plain.txt/..", "Invalid filename"},         // not a folder, yet its parent resolves
      {"/", "/"},
      {"", "Invalid path"},
      {"quirel-no-such-file-in-the-working-folder.md", "Cannot access parent directory"},
      {"/etc/passwd", "Permission denied"},
  };
  for (const auto& c : cases) {
    auto resolved = validate_path(c.input);
    EXPECT_EQ(resolved ? resolved->string() : resolved.error(), c.expected) << c.input;
  }
}

TEST(WorkspacePathGuard, ResolvedTextIsTestedNotTheGivenOne) {
  TempDir home;
  home.write(".ssh/id_ed25519", "secret");
  home.mkdir("work");
  // The paths given through these two links contain no protected pattern, so a refusal proves that
  // the resolved path was the one tested.
  std::filesystem::create_symlink(home / ".ssh", home / "work/keys");
  std::filesystem::create_symlink(home / ".ssh/id_ed25519", home / "work/key.txt");
  EXPECT_EQ(validate_path(home / "work/keys/id_ed25519").error(), "Permission denied");
  EXPECT_EQ(validate_path(home / "work/key.txt").error(), "Permission denied");
  EXPECT_EQ(validate_path(home / "work/keys/new").error(), "Permission denied");  // parent resolved
  EXPECT_EQ(validate_path(home / ".npmrc").error(), "Permission denied");          // need not exist
  // The parent here is harmless, so the test must run on the parent joined with the name.
  EXPECT_EQ(validate_parent(home / ".npmrc").error(), "Permission denied");
  EXPECT_EQ(validate_parent(home / ".ssh").error(), "Permission denied");
  // The folder x does not exist, and resolving comes before the protection test, so the error is
  // about the parent although the text contains .ssh.
  EXPECT_EQ(validate_parent(home / ".ssh/x/new").error(), "Cannot access parent directory");
  EXPECT_EQ(validate_parent(home / "work/keys/new").error(), "Permission denied");
}

// Only the folder part is resolved. "alias/new.md" becomes "sub/new.md", but "sub/link" stays the
// link itself and is not refused for pointing at /etc/passwd. The root is an error here, unlike in
// validate_path, because it has no final component to keep.
TEST(WorkspacePathGuard, ValidateParentNeverFollowsTheFinalComponent) {
  TempDir dir;
  dir.mkdir("sub");
  std::filesystem::create_symlink("/etc/passwd", dir / "sub/link");
  std::filesystem::create_symlink(dir / "sub", dir / "alias");
  const std::string root = dir.path().string();
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {dir / "sub/link", dir / "sub/link"},
      {dir / "alias/new.md", dir / "sub/new.md"},
      {root + "/sub/../new", dir / "new"},
      {dir / "sub/..", "Invalid filename"},
      {"/", "Invalid path"},
      {"", "Invalid path"},
      {"quirel-no-such-file-in-the-working-folder.md", "Cannot access parent directory"},
  };
  for (const auto& c : cases) {
    auto resolved = validate_parent(c.input);
    EXPECT_EQ(resolved ? resolved->string() : resolved.error(), c.expected) << c.input;
  }
}

TEST(WorkspacePathGuard, RelativePathsResolveAgainstTheWorkingFolder) {
  TempDir dir;
  dir.write("a.md", "x");
  // The working folder belongs to the whole process. It is put back before any result is checked,
  // so a failure cannot leave later tests in a temporary folder, and that folder is not removed
  // while it is still the current one.
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto existing = validate_path("a.md");
  auto fresh = validate_path("./b.md");
  auto created = validate_parent("./c");
  std::filesystem::current_path(previous);
  EXPECT_EQ(existing.value(), dir.path() / "a.md");
  EXPECT_EQ(fresh.value(), dir.path() / "b.md");
  EXPECT_EQ(created.value(), dir.path() / "c");
}

TEST(WorkspacePathGuard, SupportedFiles) {
  struct Case {
    const char* path;
    bool supported;
  };
  // None of these files is created, so the answer comes from the text alone. The extension is what
  // follows the last dot, unless that dot starts the name: "a.tar.gz" gives "gz", "..foo" gives
  // "foo", and ".env" gives none.
  const Case cases[] = {
      {"/docs/README", true},           // no extension
      {"/docs/Notes.MD", true},          // compared lower-cased
      {"/docs/.env", true},              // a leading dot alone is no extension
      {"/docs/a.env", true},
      {"/docs/draft.", true},            // empty extension
      {"/docs/project", true},           // a folder without an extension
      {"/docs/archive.zip", false},
      {"/docs/photo.heic", false},
      {"/docs/table.XLSX", true},
      {"/docs/..", true},                // no file name at all
      {"/docs/a.tar.gz", false},
      {"/DOCS/ÄRGER.MARKDOWN", true},
      {"/docs/x.properties", true},
      {"/docs/..foo", false},            // the extension is "foo"
  };
  for (const auto& c : cases) EXPECT_EQ(is_supported_file(c.path), c.supported) << c.path;
}

}  // namespace
}  // namespace quirel
