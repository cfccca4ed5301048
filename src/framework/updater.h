// Self-update. A release manifest ("latest.json") names the newest version
// and, per platform, the address of its package and the package's minisign
// signature:
//
//   {
//     "version": "2.9.0",                   semantic version
//     "notes": "What changed",              optional
//     "pub_date": "2026-01-02T03:04:05Z",   optional, RFC 3339
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://example.com/quirel-2.9.0",
//         "signature": "<Base64 of the whole .minisig file>"
//       }
//     }
//   }
//
// The package is the new executable itself. It is installed only when its
// signature verifies against the configured public key (key id, signature,
// trusted comment) and its version is newer than the running one; the
// install writes it beside the old executable, flushes it and renames it over
// the old one, keeping its mode. On any failure nothing is touched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/json.h"
#include "framework/result.h"

namespace quirel {

struct UpdaterConfig {
  std::string feed_url;  // empty: no update is ever offered
  // Base64 of the minisign public key file (the usual 152 characters), or
  // the key line of that file alone.
  std::string public_key;
  std::string current_version;
  std::filesystem::path executable;  // the file an install replaces
};

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

// The manifest's key for this build: "linux-x86_64" or "linux-aarch64".
std::string_view update_platform();

// The feed and key of the build settings, the running executable.
UpdaterConfig default_updater_config(std::string current_version);

// Fetches the manifest. None when no feed is configured or the manifest's
// version is not newer than the current one.
Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config);

// Downloads the package, verifies it and replaces the executable.
Status download_and_install(const UpdaterConfig& config, const UpdateInfo& update);

// Checks a minisign signature (Base64 of the .minisig file) of `message`:
// prehashed ("ED") and legacy ("Ed") signatures, the key id, and the global
// signature over the trusted comment.
Status verify_minisign(std::string_view message, std::string_view signature, std::string_view public_key);

// Semantic-version precedence: whether `candidate` comes after `current`.
// Build metadata is ignored; a pre-release comes before its release.
Result<bool> is_newer_version(std::string_view candidate, std::string_view current);

// {"version", "notes", "pub_date", "url", "signature"}
Json to_json(const UpdateInfo& update);

}  // namespace quirel
