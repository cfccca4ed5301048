/*
 * Checks the updater against real signatures and a local HTTP server. The minisign program makes
 * key pairs and signs a made-up package; its output goes, Base64-encoded, into the key setting and
 * the release manifest. The first two tests call signature checking and version comparison
 * directly. The UpdaterFeed tests go further: a scripted manifest, the check that may offer an
 * update, then the download that replaces a target file in a temporary folder. Replies are
 * scripted before the call that fetches them, and a refused install must leave the target as it
 * was.
 */
#include "framework/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>

#include "framework/process.h"
#include "peers/chat_service.h"
#include "peers/http_responder.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using peers::HttpResponder;
using testing::slurp;
using testing::TempDir;

std::string base64(std::string_view bytes) {
  // The encoded length counts a terminating NUL: 3 bytes give 5, of which 4 characters are kept.
  // Untrimmed, the NUL would end up inside the key setting and the manifest.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// Returns void because gtest's fatal assertions need that. A failed run ends only this function;
// the caller goes on with the failure recorded.
void run_minisign(std::vector<std::string> args) {
  auto run = run_process({"minisign", std::move(args)});
  ASSERT_TRUE(run.ok()) << run.error();
  ASSERT_TRUE(run->status.success()) << run->stderr_bytes;
}

// A fresh minisign key pair made for the test run, never stored anywhere else.
class SigningKey {
 public:
  explicit SigningKey(const TempDir& folder, std::string name) : folder_(folder), name_(std::move(name)) {
    // -W leaves the secret key without a password, so neither this call nor a later signing waits
    // for one to be typed.
    run_minisign({"-G", "-W", "-p", folder_ / (name_ + ".pub"), "-s", folder_ / (name_ + ".key")});
  }

  // Base64 of the whole public key file: the form the build setting holds.
  std::string public_key() const { return base64(slurp(folder_ / (name_ + ".pub"))); }
  // The file's key line alone.
  std::string key_line() const {
    // The key file has two lines, a comment and the key. The cut starts after the first line feed
    // and stops before the second, so the result has no line end.
    auto file = slurp(folder_ / (name_ + ".pub"));
    auto start = file.find('\n') + 1;
    return file.substr(start, file.find('\n', start) - start);
  }

  // The .minisig file for `bytes`.
  std::string signature_file(std::string_view bytes, bool legacy = false) const {
    // The file names are fixed, so each call overwrites the files of the one before, even those of
    // another key in the same folder. That is why the signature is returned as bytes and not as a
    // path.
    auto message = folder_.write("to-sign", bytes);
    // The text after -t becomes the trusted comment. The forged-comment case searches for these
    // very words, so the two must change together.
    std::vector<std::string> args{"-S", "-s", folder_ / (name_ + ".key"), "-m", message, "-x", message + ".minisig",
                                  "-t", "quirel test release"};
    if (legacy) args.push_back("-l");
    run_minisign(args);
    return slurp(message + ".minisig");
  }
  // Its Base64: the form the manifest holds.
  std::string sign(std::string_view bytes, bool legacy = false) const {
    return base64(signature_file(bytes, legacy));
  }

 private:
  // A reference, not a copy: the folder must outlive the key. In UpdaterFeed the folder is
  // declared first and so is destroyed after the key.
  const TempDir& folder_;
  std::string name_;
};

// If `from` is missing the test fails, so a forgery that changed nothing cannot go unnoticed.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The literal is split after \x7f because a hex escape takes in every hex digit that follows, and
// E is one. In all 7 + 3000 + 15 = 3022 bytes; the run of zeros would expose code that stops at a
// NUL.
const std::string kPackage = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(3000, '\0') + "new build 2.9.0";

TEST(Minisign, VerifiesSignaturesAndRefusesEveryAlteration) {
  // sodium_init gives 0 the first time, 1 when the library is already set up and -1 on failure,
  // hence "at least 0".
  ASSERT_GE(sodium_init(), 0);
  TempDir folder;
  SigningKey release(folder, "release"), stranger(folder, "stranger");
  auto good = release.sign(kPackage);
  auto legacy = release.sign(kPackage, true);
  // The trusted comment changed after signing: only its global signature fails.
  auto forged_comment = base64(
      replace_once(release.signature_file(kPackage), "trusted comment: quirel test release", "trusted comment: 9.9.9"));
  auto altered = kPackage;
  // Byte 100 lies in the run of zeros, so this turns a 0 into a 1 and keeps the length.
  altered[100] ^= 0x01;

  struct Case {
    std::string name;
    std::string message;
    std::string signature;
    std::string key;
    std::string error;  // empty: verifies
  };
  // Each refused case has a single fault, so the message shows which check caught it. The
  // stranger's signature, for one, fits the package and must be turned down for its key.
  for (const auto& [name, message, signature, key, error] : std::vector<Case>{
           {"prehashed", kPackage, good, release.public_key(), ""},
           {"legacy", kPackage, legacy, release.public_key(), ""},
           {"key line alone", kPackage, good, release.key_line(), ""},
           {"one changed byte", altered, good, release.public_key(), "The update package does not match its signature"},
           {"legacy, one changed byte", altered, legacy, release.public_key(),
            "The update package does not match its signature"},
           {"other key", kPackage, stranger.sign(kPackage), release.public_key(),
            "The update was signed with a different key"},
           {"forged trusted comment", kPackage, forged_comment, release.public_key(),
            "The trusted comment of the update signature does not verify"},
           {"signature not Base64", kPackage, "not base64!", release.public_key(), "Invalid update signature"},
           {"signature text not minisign", kPackage, base64("hello\nworld\n"), release.public_key(),
            "Invalid update signature"},
           {"key not Base64", kPackage, good, "RWQ!!", "Invalid update public key"},
           {"empty key", kPackage, good, "", "Invalid update public key"},
       }) {
    auto verified = verify_minisign(message, signature, key);
    EXPECT_EQ(verified.ok() ? "" : verified.error(), error) << name;
  }
}

TEST(UpdaterVersions, ComparesBySemanticVersionPrecedence) {
  struct Case {
    std::string candidate, current;
    bool newer;
  };
  // The pairs tell semantic precedence from text order: 10 beats 9 and beta.11 beats beta.2 as
  // numbers, a pre-release ranks below its release, a numeric identifier below a word, a longer
  // list above its own prefix, and what follows + does not count.
  for (const auto& [candidate, current, newer] : std::vector<Case>{
           {"2.8.4", "2.8.3", true},
           {"2.9.0", "2.8.3", true},
           {"3.0.0", "2.8.3", true},
           {"2.10.0", "2.9.0", true},
           {"2.8.3", "2.8.3", false},
           {"2.8.2", "2.8.3", false},
           {"1.99.99", "2.8.3", false},
           {"2.8.3-beta.1", "2.8.3", false},
           {"2.8.4-beta.1", "2.8.3", true},
           {"2.8.3", "2.8.3-rc.1", true},
           {"1.0.0-alpha.1", "1.0.0-alpha", true},
           {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
           {"1.0.0-beta.11", "1.0.0-beta.2", true},
           {"1.0.0-rc.1", "1.0.0-beta.11", true},
           {"2.8.3+build.7", "2.8.3", false},
       }) {
    auto answer = is_newer_version(candidate, current);
    ASSERT_TRUE(answer.ok()) << candidate << ": " << answer.error();
    EXPECT_EQ(*answer, newer) << candidate << " vs " << current;
  }
  // Malformed candidates must be errors, not merely "not newer": too few or too many numbers, a
  // prefix, a leading zero, a letter for a number, an empty pre-release or an empty part of one.
  for (auto invalid : {"2.8", "2.8.3.1", "v2.9.0", "02.9.0", "2.9.x", "2.9.0-", "2.9.0-beta..1", ""}) {
    auto answer = is_newer_version(invalid, "2.8.3");
    ASSERT_FALSE(answer.ok()) << invalid;
    EXPECT_EQ(answer.error(), "Invalid version: " + std::string(invalid));
  }
}

// A local release feed with one package and a target executable to replace.
class UpdaterFeed : public ::testing::Test {
 protected:
  // The key is an optional filled here because it needs the folder, and because a fatal assertion
  // cannot stand in a constructor. A fatal failure here also skips the test body.
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    key_.emplace(folder_, "release");
    // The target sits alone in bin, apart from the key and signing files in the folder above, so a
    // leftover temporary file can be found by counting. Its mode is set explicitly so that the
    // tests can tell whether it is kept.
    target_ = folder_.write("bin/quirel", "#!/bin/sh\necho old build\n");
    ::chmod(target_.c_str(), 0750);
  }

  UpdaterConfig config() const { return {server_.url("/releases/latest.json"), key_->public_key(), "2.8.3", target_}; }

  std::string manifest(std::string_view version, std::string_view signature) const {
    Json platforms = Json::object();
    // The entry for the running platform points at the package. The other has a different address
    // and signature, so picking the wrong entry would show in the offered update.
    platforms[std::string(update_platform())] = {{"url", server_.url("/releases/quirel")}, {"signature", signature}};
    platforms["linux-riscv64"] = {{"url", server_.url("/other")}, {"signature", "x"}};
    return dump_compact(Json{{"version", version},
                             {"notes", "Faster start"},
                             {"pub_date", "2026-01-02T03:04:05Z"},
                             {"platforms", platforms}});
  }

  void serve(std::string body, int status = 200) { server_.script(peers::body_reply(status, std::move(body))); }

  void expect_target_untouched() const {
    EXPECT_EQ(slurp(target_), "#!/bin/sh\necho old build\n");
    EXPECT_EQ(std::filesystem::status(target_).permissions(), std::filesystem::perms(0750));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target_.parent_path()), {}), 1)
        << "no temporary file left beside the executable";
  }

  TempDir folder_;
  HttpResponder server_;
  std::optional<SigningKey> key_;
  std::filesystem::path target_;
};

TEST_F(UpdaterFeed, OffersANewerVersionAndInstallsItsVerifiedPackage) {
  auto signature = key_->sign(kPackage);
  serve(manifest("2.9.0", signature));
  auto update = check_for_update(config());
  ASSERT_TRUE(update.ok()) << update.error();
  // The outer result says whether the check worked, the inner optional whether there is anything
  // to offer; hence the double dereference below.
  ASSERT_TRUE(update->has_value());
  EXPECT_EQ(to_json(**update), (Json{{"version", "2.9.0"},
                                     {"notes", "Faster start"},
                                     {"pub_date", "2026-01-02T03:04:05Z"},
                                     {"url", server_.url("/releases/quirel")},
                                     {"signature", signature}}));

  serve(kPackage);
  auto installed = download_and_install(config(), **update);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(slurp(target_), kPackage);
  EXPECT_EQ(std::filesystem::status(target_).permissions(), std::filesystem::perms(0750));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target_.parent_path()), {}), 1);

  auto requests = server_.requests();
  // Exactly two requests, manifest then package: the install does not fetch the manifest again.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/releases/latest.json");
  EXPECT_EQ(requests[1].target, "/releases/quirel");
}

TEST_F(UpdaterFeed, RefusesAPackageThatDoesNotVerifyAndLeavesTheExecutable) {
  auto altered = kPackage;
  // The last character, 0 (0x30), becomes 0x10. The length stays the same, so only the signature
  // can tell the difference.
  altered[kPackage.size() - 1] ^= 0x20;
  TempDir other_folder;
  SigningKey stranger(other_folder, "stranger");
  struct Case {
    std::string name;
    std::string served;
    std::string signature;
    std::string error;
  };
  for (const auto& [name, served, signature, error] : std::vector<Case>{
           {"one changed byte", altered, key_->sign(kPackage), "The update package does not match its signature"},
           {"signed by another key", kPackage, stranger.sign(kPackage), "The update was signed with a different key"},
           {"no signature", kPackage, "", "Invalid update signature"},
       }) {
    serve(served);
    // The update is put together by hand, with no check before it, so the install itself has to
    // verify what it downloads.
    auto installed = download_and_install(config(), {"2.9.0", "", "", server_.url("/releases/quirel"), signature});
    ASSERT_FALSE(installed.ok()) << name;
    EXPECT_EQ(installed.error(), error) << name;
    expect_target_untouched();
  }

  serve("gone", 404);
  // This signature fits the real package, so the refusal must come from the HTTP status.
  auto missing = download_and_install(config(), {"2.9.0", "", "", server_.url("/releases/quirel"), key_->sign(kPackage)});
  EXPECT_EQ(missing.error(), "Update download failed: HTTP 404 Not Found");
  expect_target_untouched();
}

TEST_F(UpdaterFeed, OffersNothingThatIsNotNewer) {
  for (auto version : {"2.8.3", "2.8.2", "2.8.3-rc.2", "1.0.0"}) {
    serve(manifest(version, key_->sign(kPackage)));
    auto update = check_for_update(config());
    ASSERT_TRUE(update.ok()) << update.error();
    EXPECT_FALSE(update->has_value()) << version;
  }
  // Not even when the page hands back an update of its own making.
  auto refused = download_and_install(config(), {"2.8.3", "", "", server_.url("/releases/quirel"), key_->sign(kPackage)});
  EXPECT_EQ(refused.error(), "Version 2.8.3 is not newer than 2.8.3");
  expect_target_untouched();
  // The four checks above made four requests. A fifth would mean that the version was compared
  // after the download instead of before it.
  EXPECT_EQ(server_.requests().size(), 4u) << "no download for a refused version";
}

TEST_F(UpdaterFeed, NoFeedMeansNoUpdate) {
  auto without_feed = config();
  without_feed.feed_url = "";
  auto update = check_for_update(without_feed);
  ASSERT_TRUE(update.ok());
  // Having no feed is an ordinary state: a success that offers nothing and sends no request.
  EXPECT_FALSE(update->has_value());
  EXPECT_TRUE(server_.requests().empty());

  auto defaults = default_updater_config("2.8.3");
  EXPECT_EQ(defaults.current_version, "2.8.3");
  // /proc/self/exe links to the running program, here the test binary, so the default target is
  // whichever program asks, with links resolved.
  EXPECT_EQ(defaults.executable, std::filesystem::canonical("/proc/self/exe"));
}

TEST_F(UpdaterFeed, ReportsBrokenFeeds) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string error;
  };
  // 2.9.0 is newer than 2.8.3, so it must be the absent package, not the version, that stops this
  // check.
  std::string no_platform = R"({"version":"2.9.0","platforms":{"linux-riscv64":{"url":"u","signature":"s"}}})";
  for (const auto& [name, status, body, error] : std::vector<Case>{
           {"missing", 404, "not here", "Update check failed: HTTP 404 Not Found"},
           {"not JSON", 200, "<html>", "Invalid update manifest: "},
           {"no version", 200, R"({"platforms":{}})", "Invalid update manifest: missing field `version`"},
           {"bad version", 200, R"({"version":"next","platforms":{}})", "Invalid update manifest: Invalid version: next"},
           {"no package here", 200, no_platform,
            "The update manifest has no package for " + std::string(update_platform())},
       }) {
    serve(body, status);
    auto update = check_for_update(config());
    ASSERT_FALSE(update.ok()) << name;
    // Only the start is compared, which leaves open what follows the prefix when the body is not
    // JSON.
    EXPECT_TRUE(update.error().starts_with(error)) << name << ": " << update.error();
  }

  auto without_key = config();
  without_key.public_key = "";
  // A feed without a key is an error, unlike a missing feed, which just means no update.
  EXPECT_EQ(check_for_update(without_key).error(), "No update public key is configured");
}

}  // namespace
}  // namespace quirel
