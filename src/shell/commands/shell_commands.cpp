/*
 * Gives the page its settings, the document the program was started with, and the debug log.
 * Settings can be written in two ways: save_settings passes on a whole new document, while
 * update_settings merges single keys into the present one. The page should use the second when it
 * knows just part of the settings.
 */
#include "shell/commands/shell_commands.h"

#include "shell/debug_log.h"
#include "shell/launch.h"
#include "shell/settings.h"

namespace quirel {

void register_shell_commands(CommandTable& table) {
  table.sync("load_settings", [](Args&, const AppHandle&) -> CommandResult { return OrderedJson(load_settings()); });
  table.sync("save_settings", [](Args& args, const AppHandle&) -> CommandResult {
    auto settings = args.get<Json>("settings");
    if (args.failed()) return args.error();
    return answer(save_settings(settings));
  });
  // The page's changes: its keys replace those on disk, under the one writer.
  table.async("update_settings", [](Args& args, const AppHandle&) -> CommandResult {
    auto change = args.get<Json>("change");
    if (args.failed()) return args.error();
    // The loop below walks keys, so a list or a plain value is refused here by name.
    if (!change.is_object()) {
      return fail("invalid args `change` for command `update_settings`: " + invalid_type(change, "a map"));
    }
    return answer(update_settings([&](Json& settings) {
      bool changed = false;
      for (const auto& [key, value] : change.items()) {
        // contains() is asked first because settings[key] would insert a missing key as null; a
        // new key sent as null would then look unchanged. With {a:1, b:2} stored and {a:1, b:3}
        // sent, a is skipped and b is replaced.
        if (settings.contains(key) && settings[key] == value) continue;
        // The whole value is replaced, so a nested object is not merged with the stored one.
        settings[key] = value;
        changed = true;
      }
      // False tells update_settings that nothing differed.
      return changed;
    }));
  });
  table.sync("get_initial_file", [](Args&, const AppHandle& app) -> CommandResult {
    auto path = get_initial_file(app.state<InitialFile>());
    return path ? OrderedJson(*path) : OrderedJson(nullptr);
  });
  table.sync("get_debug_logs", [](Args&, const AppHandle&) -> CommandResult {
    OrderedJson entries = OrderedJson::array();
    for (const auto& entry : debug_log().entries()) entries.push_back(to_json(entry));
    return entries;
  });
  table.sync("clear_debug_logs", [](Args&, const AppHandle&) -> CommandResult {
    debug_log().clear();
    return OrderedJson(nullptr);
  });
}

}  // namespace quirel
