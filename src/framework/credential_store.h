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

class CredentialStore : public std::enable_shared_from_this<CredentialStore> {
 public:
  virtual ~CredentialStore() = default;
  // Nothing stored under the key reads as no value; an unreachable or locked
  // store is an error.
  virtual Result<std::optional<std::string>> get(const SecretKey& key) = 0;
  virtual Status set(const SecretKey& key, std::string_view value) = 0;
  // Removing what is not there succeeds.
  virtual Status remove(const SecretKey& key) = 0;
  // Whether there is a store at all: one has answered in this process. A
  // locked or vanished store still exists; secrets may go into files in
  // clear only when none does.
  virtual bool exists() = 0;

  // Writes and removals the store could not take while it was locked or
  // away; they are retried every few seconds until it takes them. A value
  // waits in this process only; a removal also in the file given to
  // keep_removals_in (keys only), so that a restart does not lose it.
  void keep_removals_in(std::filesystem::path file);
  void defer_set(const SecretKey& key, std::string_view value);
  void defer_remove(const SecretKey& key);
  // What waits for `key`: a value, or nullopt inside for a removal.
  std::optional<std::optional<std::string>> deferred(const SecretKey& key) const;
  bool has_deferred_values() const;
  // Tries what waits; a key the store took stops waiting.
  void retry_deferred();

  // True only the first time it is asked: the store's unavailability is told
  // once for the store (and so once for the process that shares one).
  bool first_unavailability() { return !unavailability_told_.exchange(true); }

  // The values this process last read from or gave to the store, so that a
  // store that goes away does not take a secret from what is running.
  void remember(const SecretKey& key, std::string_view value);
  void forget_remembered(const SecretKey& key);
  std::optional<std::string> remembered(const SecretKey& key) const;

 private:
  void save_removals_locked();
  void retry_soon();

  std::atomic<bool> unavailability_told_{false};
  mutable std::mutex remembered_mutex_;
  std::map<SecretKey, std::string> remembered_;
  mutable std::mutex deferred_mutex_;
  std::map<SecretKey, std::optional<std::string>> deferred_;
  std::filesystem::path removals_file_;
  bool retrying_ = false;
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
  bool exists() override;

  // False: calls fail as an absent Secret Service's do (the store exists
  // once a call has succeeded). `locked`: they fail as a locked keyring's
  // do, the store being there.
  bool reachable = true;
  bool locked = false;
  bool refuse_set = false;
  std::map<SecretKey, std::string> values() const;

 private:
  Status usable();

  mutable std::mutex mutex_;
  std::map<SecretKey, std::string> values_;
  bool answered_ = false;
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
// The line a settings page shows while typed secrets wait for the store.
inline constexpr std::string_view kSecretsWaitText =
    "The credential store is locked: secrets saved now are kept for this session and stored once it is unlocked.";

// The one rule for files that hold secrets: the file keeps its records with
// each secret value left out (written as the empty text) and the store keeps
// the value. Reading joins them; a value found in clear in the file is used
// as it is, and saving moves it into the store. When the store is locked or
// away, a value typed meanwhile waits in this process for it (the file gets
// the empty text) and so does a removal; only when there is no store at all
// does the value stay in the file (which is owner-only). Nothing fails;
// `on_unavailable` hears of it once per store, naming the key (kind, id,
// variable), never a value. A value that could not be read is unknown, never
// empty: callers keep it out of their saves, so that a value leaves the store
// only when the user empties or removes it.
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
  // The record or variable is gone: its value leaves the store too. False
  // when the store could not take the removal now (it waits for the store).
  bool forget(const SecretKey& key);

 private:
  void unavailable(const SecretKey& key, const std::string& why);

  std::shared_ptr<CredentialStore> store_;
  Notice on_unavailable_;
};

// Writes a file that may hold secrets in clear: owner-only (0600), also when
// an older file had a looser mode, through the one atomic write.
Status write_secret_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace quirel
