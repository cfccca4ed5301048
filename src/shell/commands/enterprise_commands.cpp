/*
 * Signs the user in and out of the enterprise gateway, refreshes the model list and changes the
 * password. Every command builds its own EnterpriseSessionStore over the data folder and the
 * secret fields, so no session is kept here between calls and each command sees what the last one
 * stored. Failures of the gateway calls go back to the page as the command's error.
 */
#include "shell/commands/enterprise_commands.h"

#include "enterprise/gateway_account.h"
#include "shell/credentials.h"
#include "shell/data_dir.h"
#include "shell/settings.h"

namespace quirel {
namespace {

// The gateway a login uses when it is given no address: the settings key
// "enterprise_api_base", set for the installation.
std::string default_api_base() {
  // Read from the settings at each login, so a changed address needs no restart. A missing key and
  // a value that is not a string, such as 5, both give an empty string.
  Json settings = load_settings();
  auto base = settings.find("enterprise_api_base");
  return base != settings.end() && base->is_string() ? base->get<std::string>() : std::string();
}

// The one place that pairs the data folder with the secret fields, so the commands below cannot
// look in different places for the same session.
EnterpriseSessionStore session_store(const AppHandle& app) {
  return EnterpriseSessionStore(quirel_dir(), secret_fields(app));
}

OrderedJson models_json(const std::vector<EnterpriseModel>& models) {
  OrderedJson list = OrderedJson::array();
  for (const auto& model : models) list.push_back(to_json(model));
  return list;
}

}  // namespace

void register_enterprise_commands(CommandTable& table) {
  table.async("enterprise_load", [](Args&, const AppHandle& app) -> CommandResult {
    auto session = session_store(app).load_session_from_file();
    // Null tells the page that nobody is signed in.
    return session ? to_json(*session) : OrderedJson(nullptr);
  });
  table.async("enterprise_logout", [](Args&, const AppHandle& app) -> CommandResult {
    // A token left waiting for a locked store is told in the answer's text.
    auto done = session_store(app).logout();
    if (!done) return std::move(done).take_error();
    // Two layers are opened here: the result, whose failure was returned above, and inside it an
    // optional text. A logout with nothing to tell answers null, and one with a remark answers
    // that remark, still as a success.
    return *done ? OrderedJson(**done) : OrderedJson(nullptr);
  });
  table.async("enterprise_login", [](Args& args, const AppHandle& app) -> CommandResult {
    EnterpriseLogin login;
    login.org_code = args.get<std::string>("orgCode");
    login.account = args.get<std::string>("account");
    login.password = args.get<std::string>("password");
    // An absent apiBase stays empty in the login, and the default address goes along as a separate
    // argument.
    login.api_base = args.optional<std::string>("apiBase");
    if (args.failed()) return args.error();
    auto store = session_store(app);
    auto session = enterprise_login(store, login, default_api_base());
    if (!session) return std::move(session).take_error();
    return to_json(*session);
  });
  table.async("enterprise_refresh_models", [](Args&, const AppHandle& app) -> CommandResult {
    auto store = session_store(app);
    auto models = enterprise_refresh_models(store);
    if (!models) return std::move(models).take_error();
    // The models are converted one by one with to_json, and an empty list answers as an empty
    // array, not null.
    return models_json(*models);
  });
  table.async("enterprise_change_password", [](Args& args, const AppHandle& app) -> CommandResult {
    auto old_password = args.get<std::string>("oldPassword");
    auto new_password = args.get<std::string>("newPassword");
    if (args.failed()) return args.error();
    auto store = session_store(app);
    return answer(enterprise_change_password(store, old_password, new_password));
  });
}

}  // namespace quirel
