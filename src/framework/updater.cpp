/*
 * Finds a newer release in a feed and installs it over the program's own file. check_for_update
 * fetches the manifest, compares versions and picks the package for this architecture;
 * download_and_install takes that answer, compares the versions again, downloads the package and
 * writes it only once its minisign signature verifies. No state is kept between the two calls: the
 * configuration and the UpdateInfo carry everything. Failures come back as error texts.
 */
#include "framework/updater.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <vector>

#include "framework/base64.h"
#include "framework/files.h"
#include "framework/http_client.h"
#include "framework/json_read.h"
#include "framework/utf8.h"

#ifndef QUIREL_UPDATE_FEED
#define QUIREL_UPDATE_FEED ""
#endif
#ifndef QUIREL_UPDATE_PUBKEY
#define QUIREL_UPDATE_PUBKEY ""
#endif

namespace quirel {

struct ReleasePackage {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  // Kept as raw JSON so that only the entry for the running architecture is read as a package; a
  // malformed entry for another one does no harm.
  Json platforms;
};

template <>
struct JsonReader<ReleasePackage> {
  static Mismatch read(const Json& value, ReleasePackage& out) {
    return FieldReader(value, "struct ReleasePackage")
        .required("url", out.url)
        .required("signature", out.signature)
        .result();
  }
};

template <>
struct JsonReader<ReleaseManifest> {
  static Mismatch read(const Json& value, ReleaseManifest& out) {
    auto mismatch = FieldReader(value, "struct ReleaseManifest")
                        .required("version", out.version)
                        .with_default("notes", out.notes)
                        .with_default("pub_date", out.pub_date)
                        .required("platforms", out.platforms)
                        .result();
    // Without this check an array would pass here and show up later as a missing package, since a
    // key lookup in a non-object finds nothing.
    if (!mismatch && !out.platforms.is_object()) return invalid_type(out.platforms, "a map");
    return mismatch;
  }
};

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kManifestTimeout{30'000};
constexpr milliseconds kPackageTimeout{600'000};
constexpr milliseconds kConnectTimeout{15'000};

// ---- minisign ----

constexpr size_t kKeyIdBytes = 8;

// Decoded, a key line is two algorithm bytes, 8 id bytes and 32 key bytes, 42 in all. The id tells
// which key pair is meant; it proves nothing by itself.
struct MinisignKey {
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct MinisignSignature {
  std::string algorithm;  // "ED" (BLAKE2b-512 prehash) or "Ed" (raw message)
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  // Made over the signature bytes followed by the trusted comment, which ties the comment to this
  // one signature.
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// Reads exactly N bytes without checking, so the caller must have verified the length of `from`
// first, as both parsers below do.
template <size_t N>
void copy_bytes(std::string_view from, std::array<unsigned char, N>& to) {
  std::copy(from.begin(), from.begin() + N, to.begin());
}

// Accepts two forms of the key, told apart by the decoded size: the bare key line, which decodes
// straight to 42 bytes, or a whole key file encoded once more, whose second line then has to be
// decoded again.
Result<MinisignKey> parse_public_key(std::string_view configured) {
  auto invalid = fail("Invalid update public key");
  auto decoded = decode_base64(configured);
  if (!decoded) return invalid;
  std::string key_line = *decoded;
  // The whole key file: an untrusted comment, then the key line.
  if (decoded->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES) {
    auto lines = split_lines(*decoded);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return invalid;
    auto from_line = decode_base64(lines[1]);
    if (!from_line) return invalid;
    key_line = *from_line;
  }
  // Applies to both forms and is what keeps the two copies below within bounds.
  if (key_line.size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || !key_line.starts_with("Ed")) return invalid;
  MinisignKey key;
  copy_bytes(std::string_view(key_line).substr(2), key.key_id);
  copy_bytes(std::string_view(key_line).substr(2 + kKeyIdBytes), key.key);
  return key;
}

// The text is a whole signature file in base64: untrusted comment, signature, trusted comment,
// global signature. The second and fourth lines are base64 again, hence the two levels of
// decoding.
Result<MinisignSignature> parse_signature(std::string_view encoded) {
  auto invalid = fail("Invalid update signature");
  auto decoded = decode_base64(encoded);
  if (!decoded) return invalid;
  auto lines = split_lines(*decoded);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    return invalid;
  }
  auto signature_line = decode_base64(lines[1]);
  auto global_line = decode_base64(lines[3]);
  // The signature line must decode to 2 + 8 + 64 = 74 bytes and the global one to 64. The
  // algorithm bytes are not judged here; verify_minisign refuses those it does not support.
  if (!signature_line || signature_line->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global_line ||
      global_line->size() != crypto_sign_BYTES) {
    return invalid;
  }
  MinisignSignature signature;
  signature.algorithm = signature_line->substr(0, 2);
  copy_bytes(std::string_view(*signature_line).substr(2), signature.key_id);
  copy_bytes(std::string_view(*signature_line).substr(2 + kKeyIdBytes), signature.signature);
  // The prefix is cut off because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(std::string_view(*global_line), signature.global_signature);
  return signature;
}

bool signature_verifies(const unsigned char* signature, std::string_view message, const MinisignKey& key) {
  return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.key.data()) == 0;
}

// ---- versions ----

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  // These are views into the text given to parse_version, which must outlive the version.
  std::vector<std::string_view> prerelease;
};

bool is_numeric(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Refuses leading zeros and values beyond 64 bits: "0" gives 0, while "01" and "" give nothing.
std::optional<uint64_t> parse_number(std::string_view text) {
  uint64_t value = 0;
  if (!is_numeric(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Gives at least one part and keeps empty ones: "1..2" becomes "1", "", "2". The callers rely on
// this to refuse misplaced dots.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

Result<SemanticVersion> parse_version(std::string_view text) {
  auto invalid = fail("Invalid version: " + std::string(text));
  // The build part after "+" goes first, so a "-" inside it is not taken for the start of a
  // pre-release. "1.2.3-rc.1+b-5" leaves the core "1.2.3" and the identifiers "rc" and "1"; the
  // build part is neither checked nor compared.
  std::string_view rest = text.substr(0, text.find('+'));
  auto dash = rest.find('-');
  auto core = split(rest.substr(0, dash), '.');
  if (core.size() != 3) return invalid;
  auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
  if (!major || !minor || !patch) return invalid;
  SemanticVersion version{*major, *minor, *patch, {}};
  if (dash != std::string_view::npos) {
    version.prerelease = split(rest.substr(dash + 1), '.');
    // Besides refusing bad identifiers, this makes sure that each numeric one can be read by
    // parse_number, which compare_identifiers depends on.
    for (auto identifier : version.prerelease) {
      if (identifier.empty() ||
          identifier.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
              std::string_view::npos ||
          (is_numeric(identifier) && !parse_number(identifier))) {
        return invalid;
      }
    }
  }
  return version;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  bool a_numeric = is_numeric(a), b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Both hold a value because parse_version has refused the numeric identifiers that
    // parse_number cannot read. Compared as numbers, 2 comes before 10; as text it would come
    // after.
    auto x = *parse_number(a), y = *parse_number(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // A numeric identifier ranks below one with letters: 1.0.0-1 is older than 1.0.0-alpha.
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // With equal numbers, a release is newer than its pre-releases: 1.0.0 comes after 1.0.0-rc.1.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : a.prerelease.empty() ? 1 : -1;
  }
  for (size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    if (int order = compare_identifiers(a.prerelease[i], b.prerelease[i])) return order;
  }
  // When all shared identifiers are equal, the longer list is newer: alpha comes before alpha.1.
  return a.prerelease.size() < b.prerelease.size() ? -1 : a.prerelease.size() > b.prerelease.size() ? 1 : 0;
}

// ---- feed ----

Result<std::string> fetch(const std::string& url, milliseconds timeout, std::string_view what) {
  HttpRequest request;
  request.url = url;
  request.timeout = timeout;
  request.connect_timeout = kConnectTimeout;
  auto response = HttpClient().send(request);
  std::string prefix = std::string(what) + " failed: ";
  if (!response) return fail(prefix + response.error());
  if (!response->success()) return fail(prefix + "HTTP " + status_with_reason(response->status));
  // A success status is not enough: a response that carries a body error is refused too, before
  // its body reaches a parser or the signature check.
  if (response->body_error) return fail(prefix + *response->body_error);
  return std::move(response->body);
}

}  // namespace

// The name is looked up as a key in the manifest's `platforms`, so the feed must spell it exactly
// like this.
std::string_view update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "No update platform name for this architecture"
#endif
}

UpdaterConfig default_updater_config(std::string current_version) {
  std::error_code error;
  std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  // After an install the running image's file is gone and the link says so.
  constexpr std::string_view kDeleted = " (deleted)";
  // Otherwise a second install from the same process would write to a file whose name really ends
  // in " (deleted)".
  if (executable.ends_with(kDeleted)) executable.resize(executable.size() - kDeleted.size());
  return {QUIREL_UPDATE_FEED, QUIREL_UPDATE_PUBKEY, std::move(current_version), executable};
}

Status verify_minisign(std::string_view message, std::string_view signature_text, std::string_view public_key) {
  // A negative answer is the only failure; libsodium answers 1 when it was already initialised, so
  // repeated calls are fine.
  if (sodium_init() < 0) return fail("The signature library could not start");
  auto key = parse_public_key(public_key);
  if (!key) return std::move(key).take_error();
  auto signature = parse_signature(signature_text);
  if (!signature) return std::move(signature).take_error();
  // Compared before any verification so that a package signed with another key gets its own
  // message rather than a plain mismatch.
  if (signature->key_id != key->key_id) return fail("The update was signed with a different key");

  bool verified = false;
  // In this form the signature covers the 64-byte unkeyed BLAKE2b digest of the message, so the
  // digest is what gets verified; in the "Ed" form it covers the message itself.
  if (signature->algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    verified = signature_verifies(signature->signature.data(),
                                  std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), *key);
  } else if (signature->algorithm == "Ed") {
    verified = signature_verifies(signature->signature.data(), message, *key);
  } else {
    return fail("Unsupported signature algorithm");
  }
  if (!verified) return fail("The update package does not match its signature");

  // Rebuilds the bytes behind the global signature: the 64 raw signature bytes, then the comment
  // without its prefix.
  std::string signed_comment(reinterpret_cast<const char*>(signature->signature.data()), signature->signature.size());
  signed_comment += signature->trusted_comment;
  if (!signature_verifies(signature->global_signature.data(), signed_comment, *key)) {
    return fail("The trusted comment of the update signature does not verify");
  }
  return ok();
}

Result<bool> is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = parse_version(candidate);
  if (!a) return std::move(a).take_error();
  auto b = parse_version(current);
  if (!b) return std::move(b).take_error();
  // Equal versions are not newer, nor are versions that differ only in their build part, such as
  // 1.2.0+b2 against 1.2.0+b1.
  return compare_versions(*a, *b) > 0;
}

Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config) {
  // No feed means no update rather than an error, and this comes before the demand for a public
  // key.
  if (config.feed_url.empty()) return std::optional<UpdateInfo>{};
  if (config.public_key.empty()) return fail("No update public key is configured");
  auto body = fetch(config.feed_url, kManifestTimeout, "Update check");
  if (!body) return std::move(body).take_error();
  auto json = parse_json(*body);
  if (!json) return fail("Invalid update manifest: " + json.error());
  auto manifest = read_json_as<ReleaseManifest>(*json);
  if (!manifest) return fail("Invalid update manifest: " + manifest.error());

  auto newer = is_newer_version(manifest->version, config.current_version);
  if (!newer) return fail("Invalid update manifest: " + newer.error());
  // Decided before the package lookup, so a manifest without this architecture is an error only
  // when it announces something newer.
  if (!*newer) return std::optional<UpdateInfo>{};

  auto entry = manifest->platforms.find(std::string(update_platform()));
  if (entry == manifest->platforms.end()) {
    return fail("The update manifest has no package for " + std::string(update_platform()));
  }
  auto package = read_json_as<ReleasePackage>(*entry);
  if (!package) return fail("Invalid update manifest: " + package.error());
  return std::optional<UpdateInfo>{
      UpdateInfo{manifest->version, manifest->notes, manifest->pub_date, package->url, package->signature}};
}

Status download_and_install(const UpdaterConfig& config, const UpdateInfo& update) {
  if (config.public_key.empty()) return fail("No update public key is configured");
  // Repeated here because `update` comes from the caller; an equal or older version is refused
  // before anything is downloaded.
  auto newer = is_newer_version(update.version, config.current_version);
  if (!newer) return std::move(newer).take_error();
  if (!*newer) return fail("Version " + update.version + " is not newer than " + config.current_version);

  auto package = fetch(update.url, kPackageTimeout, "Update download");
  if (!package) return std::move(package).take_error();
  // The package is still only in memory, so a failed check leaves the installed file untouched.
  if (auto verified = verify_minisign(*package, update.signature, config.public_key); !verified) return verified;

  // Mode 0755 lets the new file be executed. The running process goes on with its old image, as
  // nothing here restarts it.
  auto written = write_file_atomic(config.executable, *package, std::filesystem::perms(0755));
  if (!written) return fail("Failed to install the update: " + written.error());
  return ok();
}

Json to_json(const UpdateInfo& update) {
  return Json{{"version", update.version},
              {"notes", update.notes},
              {"pub_date", update.pub_date},
              {"url", update.url},
              {"signature", update.signature}};
}

}  // namespace quirel
