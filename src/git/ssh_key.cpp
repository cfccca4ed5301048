/*
 * Finds or makes an Ed25519 key pair under a given home folder and returns the public half's text.
 * setup_ssh_key first makes sure the key folder exists, then chooses by which files are there:
 * both are read, a lone private key is an error, and otherwise ssh-keygen runs. Both successful
 * paths end in read_public_key, so the answer has the same form whether or not a key was just
 * made.
 */
#include "git/ssh_key.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "framework/files.h"
#include "framework/process.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

// The parents the ordinary way, the key folder itself for its owner only.
Status create_key_folder(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return ok();
  fs::create_directories(folder.parent_path(), error);
  if (error) return fail("Failed to create .ssh directory: " + os_error_text(error.value()));
  // mkdir sets the mode as it creates the folder, so there is no moment with wider access. EEXIST
  // passes because another process may have made the folder since the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("Failed to create .ssh directory: " + os_error_text(errno));
  }
  return ok();
}

Result<std::string> read_public_key(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return fail("Failed to read public key: " + bytes.error());
  if (!is_valid_utf8(*bytes)) return fail("Failed to read public key: stream did not contain valid UTF-8");
  return std::move(bytes).value();
}

bool entry_exists(const fs::path& file) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link still counts as an entry and is not
  // taken for a free name.
  return fs::exists(fs::symlink_status(file, ignored));
}

}  // namespace

Result<std::string> setup_ssh_key(const std::optional<std::string>& home, const std::string& email) {
  // An empty HOME would put the key into the working folder.
  if (!home || home->empty()) return fail("Cannot get home directory");
  fs::path folder = fs::path(*home) / ".ssh";
  if (auto created = create_key_folder(folder); !created) return std::move(created).take_error();
  fs::path private_key = folder / "id_ed25519";
  fs::path public_key = folder / "id_ed25519.pub";
  if (entry_exists(private_key) && entry_exists(public_key)) return read_public_key(public_key);
  // With both files present the function has already returned, so here the public half is missing.
  // Stopping now keeps ssh-keygen from being pointed at an existing private key.
  if (entry_exists(private_key)) {
    return fail("SSH private key " + private_key.string() + " has no public key " + public_key.string() +
                "; it was left unchanged");
  }

  auto keygen = run_process(
      ProcessSpec{.program = "ssh-keygen", .args = {"-t", "ed25519", "-C", email, "-f", private_key.string(), "-N", ""}});
  if (!keygen) {
    if (keygen.cause().program_not_found()) return fail("ssh-keygen not found, please install OpenSSH");
    return fail("Failed to generate SSH key: " + keygen.cause().os_text());
  }
  if (!keygen->status.success()) return fail(utf8_lossy(keygen->stderr_bytes));
  return read_public_key(public_key);
}

}  // namespace quirel
