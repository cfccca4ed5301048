/*
 * Keeps one session across two places: the record in enterprise.json and its token in the
 * credential store, with the file as the token's fallback place. Saving offers the token to the
 * store first and then writes the file with whatever the store did not take. Loading reads the
 * record and then joins the token to it again. Logging out removes the file before the token, so a
 * file that cannot be removed leaves the token in place as well.
 */
#include "enterprise/session_store.h"

#include <unistd.h>

#include <cerrno>

#include "framework/record_json.h"
#include "framework/files.h"

namespace quirel {

namespace {

// The file's form: the record without its token, unless the credential store
// could not take it, in which case the token stays in its place.
OrderedJson file_form(const EnterpriseSession& session, const std::string& file_token) {
  // to_json includes the token, so it has to be erased here or it would reach the file even when
  // the credential store holds it.
  OrderedJson form = to_json(session);
  if (file_token.empty()) {
    form.erase("token");
  } else {
    form["token"] = file_token;
  }
  return form;
}

// Reads the record apart from its token; the token is optional in the file.
Mismatch read_file_record(const Json& value, EnterpriseSession& out, std::optional<std::string>& file_token) {
  if (!value.is_object()) return invalid_type(value, "struct EnterpriseSession");
  auto mismatch = FieldReader(value, "struct EnterpriseSession")
                      .required("org_code", out.org_code)
                      .required("org_name", out.org_name)
                      .required("account", out.account)
                      .required("employee_name", out.employee_name)
                      .required("api_base", out.api_base)
                      .required("models", out.models)
                      .required("login_at", out.login_at)
                      .result();
  if (mismatch) return mismatch;
  // A missing token is normal and leaves file_token unset, but one of the wrong type makes the
  // whole record unreadable.
  if (auto token = value.find("token"); token != value.end()) {
    std::string text;
    if (auto wrong = JsonReader<std::string>::read(*token, text)) return wrong;
    file_token = std::move(text);
  }
  return std::nullopt;
}

}  // namespace

OrderedJson to_json(const EnterpriseModel& model) {
  return OrderedJson{{"id", model.id}, {"display_name", model.display_name}};
}

OrderedJson to_json(const EnterpriseSession& session) {
  // Starting from an explicit array writes a session without models as [], which reads back as a
  // list.
  OrderedJson models = OrderedJson::array();
  for (const auto& model : session.models) models.push_back(to_json(model));
  return OrderedJson{{"org_code", session.org_code},
                     {"org_name", session.org_name},
                     {"account", session.account},
                     {"employee_name", session.employee_name},
                     {"token", session.token},
                     {"api_base", session.api_base},
                     {"models", std::move(models)},
                     {"login_at", session.login_at}};
}

Mismatch JsonReader<EnterpriseModel>::read(const Json& value, EnterpriseModel& out) {
  if (!value.is_object()) return invalid_type(value, "struct EnterpriseModel");
  return FieldReader(value, "struct EnterpriseModel")
      .required("id", out.id)
      .required("display_name", out.display_name)
      .result();
}

EnterpriseSessionStore::EnterpriseSessionStore(std::filesystem::path quirel_dir, SecretFields secrets)
    : quirel_dir_(std::move(quirel_dir)), secrets_(std::move(secrets)) {}

std::filesystem::path EnterpriseSessionStore::enterprise_path() const {
  std::error_code ignored;
  // A failure is not reported here; it shows when the file is then read or written. Loading and
  // logging out create the folder too, as they ask for the same path.
  std::filesystem::create_directories(quirel_dir_, ignored);
  return quirel_dir_ / "enterprise.json";
}

Status EnterpriseSessionStore::save_session_to_file(const EnterpriseSession& session) {
  auto path = enterprise_path();
  // A session always has a token; an empty one is a token the store could
  // not give, which stays there as it is.
  std::string file_token = session.token.empty() ? std::string() : secrets_.split(kEnterpriseTokenKey, session.token);
  // The split must come before this write, because its result decides whether the file carries a
  // token.
  auto written = write_secret_file(path, dump_pretty(file_form(session, file_token)));
  if (!written) return fail("Failed to save enterprise session: " + written.error());
  return ok();
}

std::optional<EnterpriseSession> EnterpriseSessionStore::load_session_from_file() {
  auto text = read_whole_file(enterprise_path());
  if (!text) return std::nullopt;
  auto json = parse_record_json(*text);
  if (!json) return std::nullopt;
  EnterpriseSession session;
  std::optional<std::string> file_token;
  // A returned Mismatch means failure, so a true condition rejects the record.
  if (read_file_record(*json, session, file_token)) return std::nullopt;
  // The file's token is handed over as the fallback, empty when the file has none.
  auto token = secrets_.read(kEnterpriseTokenKey, file_token.value_or(""));
  // Known and empty means that there is no token, hence no session. If the store could not answer,
  // the session is returned with an empty token, and saving it again leaves the stored one
  // untouched.
  if (token.known && token.value.empty()) return std::nullopt;
  session.token = std::move(token.value);
  return session;
}

// There are three outcomes: an error when the file could not be removed, a text to show when the
// file is gone but the token could not be forgotten, and an empty optional when both are gone.
Result<std::optional<std::string>> EnterpriseSessionStore::logout() {
  auto path = enterprise_path();
  // unlink, not remove: a folder at the path is an error, not something to delete.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail("Failed to remove enterprise session: " + os_error_text(errno));
  }
  if (!secrets_.forget(kEnterpriseTokenKey)) return std::optional<std::string>(std::string(kTokenWaitsText));
  return std::optional<std::string>();
}

}  // namespace quirel
