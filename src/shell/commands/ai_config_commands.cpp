/*
 * Lets the interface load, save and test the assistant's settings and keep notes per folder. A
 * handler with arguments reads them first and then tests args.failed() once, because get() hands
 * back a value even when the argument was bad. Settings go through the AiConfigStore in the
 * application state, while notes are found from quirel_dir() and the folder named in the call.
 */
#include "shell/commands/ai_config_commands.h"

#include "ai/config.h"
#include "ai/connection_test.h"
#include "ai/search/service_check.h"
#include "shell/data_dir.h"

namespace quirel {

void register_ai_config_commands(CommandTable& table) {
  // Asynchronous: the keys are in the credential store, reached over D-Bus.
  table.async("ai_load_config", [](Args&, const AppHandle& app) -> CommandResult {
    auto config = app.state<AiConfigStore>().load();
    // Null means that load() gave no configuration; the call itself still succeeds.
    return config ? to_json(*config) : OrderedJson(nullptr);
  });
  table.async("ai_save_config", [](Args& args, const AppHandle& app) -> CommandResult {
    auto config = args.get<AiConfig>("config");
    if (args.failed()) return args.error();
    return answer(app.state<AiConfigStore>().save(config));
  });
  table.sync("ai_load_memories", [](Args& args, const AppHandle&) -> CommandResult {
    auto dir = args.get<std::string>("dir");
    if (args.failed()) return args.error();
    OrderedJson entries = OrderedJson::array();
    for (const auto& entry : ai_load_memories(quirel_dir(), dir)) entries.push_back(to_json(entry));
    return entries;
  });
  table.sync("ai_save_memory", [](Args& args, const AppHandle&) -> CommandResult {
    auto dir = args.get<std::string>("dir");
    auto content = args.get<std::string>("content");
    if (args.failed()) return args.error();
    return answer(ai_save_memory(quirel_dir(), dir, content));
  });
  table.async("ai_test_connection", [](Args& args, const AppHandle&) -> CommandResult {
    // The settings come from the call and not from the store, so values that were never saved can
    // be tested.
    auto config = args.get<AiConfig>("config");
    if (args.failed()) return args.error();
    return answer(ai_test_connection(config));
  });
  table.async("ai_test_search", [](Args& args, const AppHandle& app) -> CommandResult {
    auto provider = args.get<std::string>("provider");
    auto api_key = args.get<std::string>("apiKey");
    if (args.failed()) return args.error();
    // current() is asked at the time of the call, so the services are not fixed when the command
    // is registered.
    return answer(search::ai_test_search(provider, api_key, app.state<search::SearchServicesState>().current()));
  });
}

}  // namespace quirel
