/*
 * Opens the full-text index on a folder and searches it, both through the one Bm25State of the
 * application, so a search names no folder of its own.
 */
#include "shell/commands/bm25_commands.h"

#include "bm25/bm25.h"

namespace quirel {

void register_bm25_commands(CommandTable& table) {
  table.sync("bm25_init", [](Args& args, const AppHandle& app) -> CommandResult {
    auto dir = args.get<std::string>("dir");
    if (args.failed()) return args.error();
    return answer(bm25_init(app.state<Bm25State>(), dir));
  });
  table.sync("bm25_search", [](Args& args, const AppHandle& app) -> CommandResult {
    auto query = args.get<std::string>("query");
    // A missing topK is passed on as an empty optional, which leaves the number of hits to
    // bm25_search.
    auto top_k = args.optional<uint64_t>("topK");
    if (args.failed()) return args.error();
    return answer(bm25_search(app.state<Bm25State>(), query, top_k));
  });
}

}  // namespace quirel
