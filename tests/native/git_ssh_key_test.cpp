/*
 * Runs setup_ssh_key against the sandbox's home folder and checks the returned public key, the
 * files on disk and the folder's mode. Emptying PATH hides ssh-keygen, which shows whether a call
 * needed to start it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/ssh_key.h"
#include "git_test_support.h"

namespace quirel {
namespace {

using testing::GitSandbox;
using testing::slurp;
namespace fs = std::filesystem;

using SshKey = GitSandbox;

// Keeps the permission bits only, without file type, setuid, setgid or sticky bits.
mode_t mode_of(const fs::path& path) {
  struct stat info{};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST_F(SshKey, MakesANewPairInAPrivateFolderThenReusesIt) {
  auto key = setup_ssh_key(home_, "me@example.test");
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_TRUE(key->starts_with("ssh-ed25519 "));
  EXPECT_TRUE(key->ends_with(" me@example.test\n")) << *key;
  EXPECT_EQ(mode_of(home_ + "/.ssh"), 0700u);
  EXPECT_EQ(*key, slurp(home_ + "/.ssh/id_ed25519.pub"));
  auto private_key = slurp(home_ + "/.ssh/id_ed25519");
  EXPECT_NE(private_key.find("PRIVATE KEY"), std::string::npos);

  // The pair is reused whatever e-mail comes next; ssh-keygen is not needed.
  env_.set("PATH", "");
  // A failure becomes an empty string here, which cannot equal the key made above.
  EXPECT_EQ(setup_ssh_key(home_, "other@example.test").value_or(""), *key);
  EXPECT_EQ(slurp(home_ + "/.ssh/id_ed25519"), private_key);
}

TEST_F(SshKey, AnExistingFolderKeepsItsModeAndALonePrivateKeyIsKept) {
  ::mkdir((home_ + "/.ssh").c_str(), 0755);
  ::chmod((home_ + "/.ssh").c_str(), 0755);
  // A private key without its public half: generating a pair here would overwrite the user's key,
  // so an error that names both paths is expected.
  root_.write("home/.ssh/id_ed25519", "my own private key\n");
  auto key = setup_ssh_key(home_, "me@example.test");
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error(), "SSH private key " + home_ + "/.ssh/id_ed25519 has no public key " + home_ +
                             "/.ssh/id_ed25519.pub; it was left unchanged");
  EXPECT_EQ(slurp(home_ + "/.ssh/id_ed25519"), "my own private key\n");
  EXPECT_FALSE(fs::exists(home_ + "/.ssh/id_ed25519.pub"));
  EXPECT_EQ(mode_of(home_ + "/.ssh"), 0755u);
}

TEST_F(SshKey, Failures) {
  EXPECT_EQ(setup_ssh_key(std::nullopt, "me@example.test").error(), "Cannot get home directory");
  EXPECT_EQ(setup_ssh_key("", "me@example.test").error(), "Cannot get home directory");

  // With a regular file as home, no folder can be created beneath it.
  auto file_home = root_.write("not-a-folder", "");
  EXPECT_TRUE(setup_ssh_key(file_home, "me@example.test").error().starts_with("Failed to create .ssh directory: "));

  env_.set("PATH", "");
  EXPECT_EQ(setup_ssh_key(home_, "me@example.test").error(), "ssh-keygen not found, please install OpenSSH");
}

}  // namespace
}  // namespace quirel
