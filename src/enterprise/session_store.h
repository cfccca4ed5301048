// The enterprise session: who the user is at the organisation's gateway, its
// address, the access token and the organisation's models. It lives in
// enterprise.json (owner-only, without the token) and the token in the
// credential store; every caller reads it afresh, nothing is held between
// calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/credential_store.h"
#include "framework/json.h"
#include "framework/json_read.h"
#include "framework/result.h"

namespace quirel {

struct EnterpriseModel {
  std::string id;
  std::string display_name;
};

struct EnterpriseSession {
  std::string org_code;
  std::string org_name;
  std::string account;
  std::string employee_name;
  std::string token;
  std::string api_base;
  std::vector<EnterpriseModel> models;
  std::string login_at;  // RFC 3339, UTC as +00:00
};

// The JSON form: every field, token included, in the order above.
OrderedJson to_json(const EnterpriseModel& model);
OrderedJson to_json(const EnterpriseSession& session);

template <>
struct JsonReader<EnterpriseModel> {
  static Mismatch read(const Json& value, EnterpriseModel& out);
};

// The one credential-store entry of the session's token.
inline const SecretKey kEnterpriseTokenKey{"enterprise-token", "session", "token"};

inline constexpr std::string_view kTokenWaitsText =
    "Logged out from enterprise, but the token could not be removed while the credential store is locked; it will be "
    "removed once the store is unlocked.";

class EnterpriseSessionStore {
 public:
  // `quirel_dir`: the product folder of the data folder.
  EnterpriseSessionStore(std::filesystem::path quirel_dir, SecretFields secrets);

  // quirel_dir/enterprise.json; the folder is created first (a failure shows
  // in the read or write that follows).
  std::filesystem::path enterprise_path() const;

  // Error: "Failed to save enterprise session: {os error}".
  Status save_session_to_file(const EnterpriseSession& session);

  // None for a missing, unreadable or damaged file, a duplicate, missing or
  // mistyped key, or no token in either the store or the file. A token the
  // store could not give is the one this process last knew, or empty: a
  // session with an empty token is one whose token is unknown.
  std::optional<EnterpriseSession> load_session_from_file();

  // Removes the file (none is success) and then the token. Answers
  // kTokenWaitsText when the store could not take the token's removal now
  // (it is removed once the store takes it), else nothing.
  // Error: "Failed to remove enterprise session: {os error}".
  Result<std::optional<std::string>> logout();

 private:
  std::filesystem::path quirel_dir_;
  SecretFields secrets_;
};

}  // namespace quirel
