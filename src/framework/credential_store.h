// The platform's credential store: secret values (the environments of MCP
// servers, terminal provider variables, the enterprise session token) kept by
// (kind, id, name), on libsecret over the Secret Service with the schema
// "com.quirel.markdown". Calls block on D-Bus: never make them on the GTK
// main thread. Values never appear in an error text.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "framework/result.h"

namespace quirel {

// kind: "mcp-env", "terminal-provider", "enterprise-token"; id: the record
// (a server id, a provider id, "session" for the one enterprise session);
// name: the variable.
struct SecretKey {
  std::string kind;
  std::string id;
  std::string name;

  friend bool operator<(const SecretKey& a, const SecretKey& b) {
    return std::tie(a.kind, a.id, a.name) < std::tie(b.kind, b.id, b.name);
  }
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Nothing stored under the key reads as no value; an unreachable or locked
  // store is an error.
  virtual Result<std::optional<std::string>> get(const SecretKey& key) = 0;
  virtual Status set(const SecretKey& key, std::string_view value) = 0;
  // Removing what is not there succeeds.
  virtual Status remove(const SecretKey& key) = 0;

  // True only the first time it is asked: the store's unavailability is told
  // once for the store (and so once for the process that shares one).
  bool first_unavailability() { return !unavailability_told_.exchange(true); }

  // The values this process last read from or gave to the store, so that a
  // store that goes away does not take a secret from what is running.
  void remember(const SecretKey& key, std::string_view value);
  void forget_remembered(const SecretKey& key);
  std::optional<std::string> remembered(const SecretKey& key) const;

 private:
  std::atomic<bool> unavailability_told_{false};
  mutable std::mutex remembered_mutex_;
  std::map<SecretKey, std::string> remembered_;
};

// The Secret Service of the user's session. It never prompts: a missing or
// locked default keyring makes every call fail instead.
std::shared_ptr<CredentialStore> make_secret_service_store();

// A store in memory for tests; `reachable` false makes every call fail as an
// absent Secret Service does, `refuse_set` makes only writes fail.
class MemoryCredentialStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(const SecretKey& key) override;
  Status set(const SecretKey& key, std::string_view value) override;
  Status remove(const SecretKey& key) override;

  bool reachable = true;
  bool refuse_set = false;
  std::map<SecretKey, std::string> values() const;

 private:
  mutable std::mutex mutex_;
  std::map<SecretKey, std::string> values_;
};

// What reading one secret found.
struct SecretRead {
  // The value; when it is not known, the value this process last knew, or
  // empty when it knew none.
  std::string value;
  // False when the store could not be asked (away, locked, the call
  // failed): the store may well hold a value, so nothing may be written
  // over it or removed on the strength of this read.
  bool known = true;
};

// The text a status shows for a secret that could not be read.
inline constexpr std::string_view kStoreUnavailableText = "The credential store was unavailable";

// The one rule for files that hold secrets: the file keeps its records with
// each secret value left out (written as the empty text) and the store keeps
// the value. Reading joins them; a value found in clear in the file is used
// as it is, and saving moves it into the store. When the store is
// unreachable or refuses a write, the value stays in the file (which is
// owner-only) and nothing fails; `on_unavailable` hears of it once per store,
// naming the key (kind, id, variable), never a value. A value that could not
// be read is unknown, never empty: callers keep it out of their saves, so
// that a value leaves the store only when the user empties or removes it.
class SecretFields {
 public:
  using Notice = std::function<void(std::string_view text)>;
  SecretFields(std::shared_ptr<CredentialStore> store, Notice on_unavailable);

  // The value of the record: `file_value` when the file holds it in clear,
  // else what the store holds, else unknown when the store cannot be asked.
  SecretRead read(const SecretKey& key, std::string_view file_value);
  // read(...).value, for callers that need no difference between unknown
  // and empty.
  std::string join(const SecretKey& key, std::string_view file_value);
  // What the file is to keep for `value`: empty when the store took it, the
  // value itself when the store could not. An empty value clears the store's.
  std::string split(const SecretKey& key, std::string_view value);
  // The record or variable is gone: its value leaves the store too.
  void forget(const SecretKey& key);

 private:
  void unavailable(const SecretKey& key, const std::string& why);

  std::shared_ptr<CredentialStore> store_;
  Notice on_unavailable_;
};

// Writes a file that may hold secrets in clear: owner-only (0600), also when
// an older file had a looser mode, through the one atomic write.
Status write_secret_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace quirel
