/*
 * Runs the terminal panes and what surrounds them: sessions, their transcripts, the import of
 * variables and shell functions, and the stored providers. Session and transcript commands share
 * the application's PtyState, which finds a session by its id and knows the transcript folder.
 * They are synchronous, so a spawn is finished before a write or a listing that was sent after it.
 * The provider commands are tasks and hold no such order.
 */
#include "shell/commands/terminal_commands.h"

#include "framework/home.h"
#include "shell/credentials.h"
#include "shell/provider_settings.h"
#include "terminal/env_import.h"
#include "terminal/pty_state.h"
#include "terminal/transcripts.h"

namespace quirel {

namespace {

// HOME when it is set, valid text and not empty; else the empty path.
std::filesystem::path usable_home() {
  auto home = home_from_environment();
  // No home and an empty one end as the same empty path, so the import functions have just one
  // such case to deal with.
  if (!home || home->empty()) return {};
  return *home;
}

// Each variable becomes an array of two, as in [["LANG","C"],["TERM","xterm"]], and not a key of
// an object. This keeps the order of the list and any name that occurs twice.
OrderedJson pairs_json(const std::vector<VariablePair>& pairs) {
  OrderedJson list = OrderedJson::array();
  for (const auto& [name, value] : pairs) list.push_back(OrderedJson::array({name, value}));
  return list;
}

// Needs an item type that converts to OrderedJson by itself; types without that need a loop of
// their own, like the one in pairs_json.
template <class T>
OrderedJson list_json(const std::vector<T>& items) {
  OrderedJson list = OrderedJson::array();
  for (const auto& item : items) list.push_back(item);
  return list;
}

// A session id is chosen by the caller: pty_spawn receives it as an argument, and the other
// commands here use it to reach that session.
void register_session_commands(CommandTable& table) {
  table.sync("pty_spawn", [](Args& args, const AppHandle& app) -> CommandResult {
    auto session_id = args.get<std::string>("sessionId");
    auto cwd = args.get<std::string>("cwd");
    // Optional here, while pty_source_env requires its list.
    auto env_vars = args.optional<std::vector<EnvVar>>("envVars");
    if (args.failed()) return args.error();
    // The event channel is handed over at the spawn because the answer to this call comes once,
    // while a session goes on producing output afterwards.
    return answer(app.state<PtyState>().spawn(session_id, cwd, env_vars, app.events()));
  });
  table.sync("pty_write", [](Args& args, const AppHandle& app) -> CommandResult {
    auto session_id = args.get<std::string>("sessionId");
    auto data = args.get<Bytes>("data");
    if (args.failed()) return args.error();
    // A view of the bytes without a copy, valid just as long as data lives, which covers the write
    // below. The length is given, so a zero byte in the input does not cut it short.
    std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    return answer(app.state<PtyState>().write(session_id, bytes));
  });
  // The pane's acknowledgement of output it has written, which lets a paused
  // reader go on.
  table.sync("pty_ack", [](Args& args, const AppHandle& app) -> CommandResult {
    auto session_id = args.get<std::string>("sessionId");
    // A count of bytes, not of characters: "é" in UTF-8 counts as 2. The page must count the same
    // way, or the reader's tally of unacknowledged output drifts.
    auto bytes = args.get<uint64_t>("bytes");
    if (args.failed()) return args.error();
    return answer(app.state<PtyState>().acknowledge(session_id, bytes));
  });
  table.sync("pty_resize", [](Args& args, const AppHandle& app) -> CommandResult {
    auto session_id = args.get<std::string>("sessionId");
    // Sizes are 16 bits wide, as in the terminal size structure of the system, so 65535 is the
    // largest that fits.
    auto cols = args.get<uint16_t>("cols");
    auto rows = args.get<uint16_t>("rows");
    if (args.failed()) return args.error();
    return answer(app.state<PtyState>().resize(session_id, cols, rows));
  });
  table.sync("pty_kill", [](Args& args, const AppHandle& app) -> CommandResult {
    auto session_id = args.get<std::string>("sessionId");
    if (args.failed()) return args.error();
    // kill() reports nothing back, so the page gets null whether or not the session was still
    // running.
    app.state<PtyState>().kill(session_id);
    return OrderedJson(nullptr);
  });
  table.sync("pty_source_env", [](Args& args, const AppHandle& app) -> CommandResult {
    auto session_id = args.get<std::string>("sessionId");
    auto env_vars = args.get<std::vector<EnvVar>>("envVars");
    if (args.failed()) return args.error();
    // Acts on a session that already exists, whereas the envVars of pty_spawn are given along with
    // its start.
    return answer(app.state<PtyState>().type_exports(session_id, env_vars));
  });
}

// The folder is taken from PtyState at each call, so listing, reading and deleting look in the
// same place that the sessions' state names. The page sends a file name and no folder.
void register_transcript_commands(CommandTable& table) {
  table.sync("list_terminal_logs", [](Args&, const AppHandle& app) -> CommandResult {
    // An empty folder gives an empty array, not null.
    return list_json(list_terminal_logs(app.state<PtyState>().transcript_folder()));
  });
  table.sync("read_terminal_log", [](Args& args, const AppHandle& app) -> CommandResult {
    auto filename = args.get<std::string>("filename");
    if (args.failed()) return args.error();
    return answer(read_terminal_log(app.state<PtyState>().transcript_folder(), filename));
  });
  table.sync("delete_terminal_log", [](Args& args, const AppHandle& app) -> CommandResult {
    auto filename = args.get<std::string>("filename");
    if (args.failed()) return args.error();
    return answer(delete_terminal_log(app.state<PtyState>().transcript_folder(), filename));
  });
}

// None of these take arguments or touch PtyState: they read the surroundings of the program and
// leave it to the page what to do with them.
void register_import_commands(CommandTable& table) {
  table.sync("get_system_env_vars", [](Args&, const AppHandle&) -> CommandResult {
    // Needs no home folder, unlike the two commands below.
    return pairs_json(system_env_vars());
  });
  table.sync("get_shell_env_vars", [](Args&, const AppHandle&) -> CommandResult {
    // The home folder is looked up again at each call and may be the empty path.
    return pairs_json(shell_env_vars(usable_home()));
  });
  table.sync("parse_shell_functions", [](Args&, const AppHandle&) -> CommandResult {
    return list_json(shell_functions(usable_home()));
  });
}

// The providers travel with their values between the interface and the host;
// on disk the values are in the credential store, and the other settings keys
// stay as they are. Asynchronous: the store is reached over D-Bus.
void register_provider_commands(CommandTable& table) {
  table.async("load_terminal_providers", [](Args&, const AppHandle& app) -> CommandResult {
    // Built inside the task, so the credential store is reached from there and not from the thread
    // that made the call.
    auto secrets = secret_fields(app);
    return OrderedJson(load_terminal_providers(secrets));
  });
  table.async("save_terminal_providers", [](Args& args, const AppHandle& app) -> CommandResult {
    auto providers = args.get<Json>("providers");
    if (args.failed()) return args.error();
    // Checked while providers is still whole: the message describes the value, and the save below
    // moves it away.
    if (!providers.is_array()) return fail("invalid args `providers` for command `save_terminal_providers`: " +
                                           invalid_type(providers, "a sequence"));
    auto secrets = secret_fields(app);
    return answer(save_terminal_providers(std::move(providers), secrets));
  });
}

}  // namespace

// The four groups use different command names, so their order here has no effect.
void register_terminal_commands(CommandTable& table) {
  register_session_commands(table);
  register_transcript_commands(table);
  register_import_commands(table);
  register_provider_commands(table);
}

}  // namespace quirel
