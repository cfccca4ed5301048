// The platform's credential store: secret values (the environments of MCP
// servers, terminal provider variables, the enterprise session token) kept by
// (kind, id, name), on libsecret over the Secret Service with the schema
// "com.quirel.markdown". Calls block on D-Bus: never make them on the GTK
// main thread. Values never appear in an error text.
#pragma once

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
// (a server id, a provider id, the organisation); name: the variable.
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
};

// The Secret Service of the user's session.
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

// The one rule for files that hold secrets: the file keeps its records with
// each secret value left out (written as the empty text) and the store keeps
// the value. Reading joins them; a value found in clear in the file is used
// as it is, and saving moves it into the store. When the store is
// unreachable or refuses a write, the value stays in the file (which is
// owner-only) and nothing fails; `on_unavailable` hears of it once per
// SecretFields, naming the key's kind, never a value.
class SecretFields {
 public:
  using Notice = std::function<void(std::string_view text)>;
  SecretFields(std::shared_ptr<CredentialStore> store, Notice on_unavailable);

  // The value of the record: `file_value` when the file holds it in clear,
  // else what the store holds (empty when nothing).
  std::string join(const SecretKey& key, std::string_view file_value);
  // What the file is to keep for `value`: empty when the store took it, the
  // value itself when the store could not.
  std::string split(const SecretKey& key, std::string_view value);
  // The record or variable is gone: its value leaves the store too.
  void forget(const SecretKey& key);

 private:
  void unavailable(const std::string& why);

  std::shared_ptr<CredentialStore> store_;
  Notice on_unavailable_;
  std::once_flag noticed_;
};

}  // namespace quirel
