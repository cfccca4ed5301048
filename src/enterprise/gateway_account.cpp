/*
 * Runs the account operations as chains of gateway requests in which the first failure ends the
 * run with a message naming its step. Bodies pass through reads_as, which turns a broken,
 * malformed or incomplete one into a plain refusal. Login signs in, reads the employee, creates a
 * token and lists the models, and each step needs the one before it. The session is saved only
 * after the last request, and the other two operations start from that saved session.
 */
#include "enterprise/gateway_account.h"

#include "framework/response_text.h"
#include "framework/record_json.h"
#include "framework/text.h"
#include "enterprise/gateway_client.h"
#include "framework/clock.h"

namespace quirel {

namespace {

constexpr std::string_view kDecodeError = "error decoding response body";

// A body read as one record: every named field present with its type, no key
// given twice. The reader's own details are not passed on.
template <class Read>
bool reads_as(const HttpResponse& response, Read read) {
  if (response.body_error) return false;
  auto json = parse_record_json(response.body);
  if (!json || !json->is_object()) return false;
  return !read(*json);
}

// The values are read only to check the form of the answer and are then dropped; the session takes
// its names from the separate employee request.
bool reads_as_login(const HttpResponse& response) {
  return reads_as(response, [](const Json& json) {
    std::string name, account, employee_id, org_id;
    return FieldReader(json, "struct LoginResponse")
        .required("name", name)
        .required("account", account)
        .required("employeeId", employee_id)
        .required("orgId", org_id)
        .result();
  });
}

// The employee's own fields and those of the nested "org" object, brought to one level.
struct Employee {
  std::string name;
  std::string account;
  std::string org_name;
  std::string org_code;
};

std::optional<Employee> read_employee(const HttpResponse& response) {
  Employee employee;
  bool read = reads_as(response, [&](const Json& json) -> Mismatch {
    // The organisation is taken as raw JSON first, so that its own type can be checked before a
    // second reader looks for fields in it.
    Json org;
    auto mismatch = FieldReader(json, "struct MeResponse")
                        .required("name", employee.name)
                        .required("account", employee.account)
                        .required("org", org)
                        .result();
    if (mismatch) return mismatch;
    if (!org.is_object()) return invalid_type(org, "struct MeOrg");
    return FieldReader(org, "struct MeOrg").required("name", employee.org_name).required("code", employee.org_code).result();
  });
  // A failed read may have filled some fields already; returning nothing keeps a half-read
  // employee from the caller.
  if (!read) return std::nullopt;
  return employee;
}

std::optional<std::string> read_token(const HttpResponse& response) {
  std::string token;
  if (!reads_as(response, [&](const Json& json) {
        return FieldReader(json, "struct TokenCreateResponse").required("token", token).result();
      })) {
    return std::nullopt;
  }
  return token;
}

std::optional<std::vector<EnterpriseModel>> read_models(const HttpResponse& response) {
  std::vector<EnterpriseModel> models;
  if (!reads_as(response, [&](const Json& json) {
        return FieldReader(json, "struct ModelsResponse").required("data", models).result();
      })) {
    return std::nullopt;
  }
  return models;
}

// A body shown in a message: empty when it broke off.
std::string body_text(const HttpResponse& response) { return response.body_error ? std::string() : response_text(response); }

// "401 Unauthorized"; a status without a standard phrase says so.
std::string status_text(long status) {
  std::string text = status_with_reason(status);
  // A text equal to the bare number means that no phrase was found, so such a 799 would become
  // "799 <unknown status code>".
  return text == std::to_string(status) ? text + " <unknown status code>" : text;
}

std::string without_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Login and the password change both sign in with this body, so its keys have to suit both.
OrderedJson login_body(std::string_view account, std::string_view org_code, std::string_view password) {
  return OrderedJson{{"account", account}, {"orgCode", org_code}, {"password", password}};
}

}  // namespace

// Every message carries the gateway's own text as it wrote it and never a
// value the user typed: no password or token is put into one.
Result<EnterpriseSession> enterprise_login(EnterpriseSessionStore& store, const EnterpriseLogin& login,
                                           std::string_view default_api_base, std::chrono::milliseconds timeout) {
  std::string base = login.api_base && !is_blank(*login.api_base) ? *login.api_base : std::string(default_api_base);
  base = without_trailing_slashes(std::move(base));
  // Tested after the slashes are gone, so that an address of "/" counts as none and no request is
  // tried.
  if (base.empty()) return fail("Login request failed: no enterprise gateway address is set");
  GatewayClient gateway(base, timeout);

  auto signed_in = gateway.post("/api/team/employee/login", login_body(login.account, login.org_code, login.password));
  // An error here means that no status came back; an answer with a failing status is handled
  // separately below, where its text can be shown.
  if (!signed_in) return fail("Login request failed: " + signed_in.error());
  if (!signed_in->success()) {
    return fail("Login failed (" + status_text(signed_in->status) + "): " + body_text(*signed_in));
  }
  if (!reads_as_login(*signed_in)) return fail("Failed to parse login response: " + std::string(kDecodeError));

  // No token exists yet, so this request and the next rely on the cookies the same client got from
  // signing in. A new client here would lose the login.
  auto me = gateway.get("/api/team/employee/me");
  if (!me) return fail("Failed to get employee info: " + me.error());
  if (!me->success()) return fail("Failed to get employee info");
  auto employee = read_employee(*me);
  if (!employee) return fail("Failed to parse employee info: " + std::string(kDecodeError));

  auto created = gateway.post("/api/team/employee/tokens", OrderedJson{{"name", "Quirel Desktop"}});
  if (!created) return fail("Failed to create API token: " + created.error());
  if (!created->success()) return fail("Failed to create API token: " + body_text(*created));
  auto issued = read_token(*created);
  if (!issued) return fail("Failed to parse token response: " + std::string(kDecodeError));
  std::string token = *issued;

  auto listed = gateway.get("/api/team/v1/models", token);
  if (!listed) return fail("Failed to get models: " + listed.error());
  std::vector<EnterpriseModel> models;
  // Only a request without an answer fails the login at this point. A failing status or an
  // unreadable list leaves the models empty, and enterprise_refresh_models can fill them later.
  if (listed->success()) models = read_models(*listed).value_or(std::vector<EnterpriseModel>());

  // The values go in by position and most are strings, so a swapped pair would still compile. The
  // order is organisation code and name, account, employee name, token, address, models and login
  // time.
  EnterpriseSession session{employee->org_code, employee->org_name, employee->account, employee->name,
                            token,              base,               std::move(models), rfc3339_utc_offset(now())};
  // Saving is part of the login: if it fails, the caller gets the error and no session, although
  // the gateway accepted everything.
  if (auto saved = store.save_session_to_file(session); !saved) return std::move(saved).take_error();
  return session;
}

Result<std::vector<EnterpriseModel>> enterprise_refresh_models(EnterpriseSessionStore& store) {
  // A missing file, an unreadable record and a session known to have no token all come back as no
  // session.
  auto session = store.load_session_from_file();
  if (!session) return fail("No enterprise session");
  GatewayClient gateway(session->api_base);
  auto listed = gateway.get("/api/team/v1/models", session->token);
  if (!listed) return fail("Failed to get models: " + listed.error());
  if (!listed->success()) return fail("Failed to fetch models");
  auto models = read_models(*listed);
  // Stricter than at login: an unreadable list is an error here, so the stored models survive
  // instead of being replaced by an empty list.
  if (!models) return fail("Failed to parse models: " + std::string(kDecodeError));
  // Copied rather than moved, because the same list is returned after the save.
  session->models = *models;
  if (auto saved = store.save_session_to_file(*session); !saved) return std::move(saved).take_error();
  return std::move(*models);
}

Status enterprise_change_password(EnterpriseSessionStore& store, std::string_view old_password,
                                  std::string_view new_password) {
  auto session = store.load_session_from_file();
  if (!session) return fail("No enterprise session");
  GatewayClient gateway(session->api_base);
  // Signing in checks the old password and also gives this new client the cookies for the change
  // request, which carries no token. The account and organisation come from the saved session.
  auto signed_in = gateway.post("/api/team/employee/login", login_body(session->account, session->org_code, old_password));
  if (!signed_in) return fail("Request failed: " + signed_in.error());
  if (!signed_in->success()) return fail("Current password is incorrect");
  auto changed = gateway.post("/api/team/employee/change-password",
                              OrderedJson{{"currentPassword", old_password}, {"newPassword", new_password}});
  if (!changed) return fail("Request failed: " + changed.error());
  if (!changed->success()) return fail("Failed to change password: " + body_text(*changed));
  return ok();
}

}  // namespace quirel
