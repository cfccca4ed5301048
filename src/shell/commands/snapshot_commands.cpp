/*
 * Saves, lists, reads and prunes earlier versions of documents. Each handler builds a
 * SnapshotStore on the data folder for that one call, so nothing is remembered here between calls
 * and what lasts is what the store itself keeps. Snapshots are addressed by the document's path
 * and, for a single version, by its id as well.
 */
#include "shell/commands/snapshot_commands.h"

#include "shell/data_dir.h"
#include "workspace/snapshot_store.h"

namespace quirel {

void register_snapshot_commands(CommandTable& table) {
  table.sync("create_snapshot", [](Args& args, const AppHandle&) -> CommandResult {
    auto file_path = args.get<std::string>("filePath");
    auto content = args.get<std::string>("content");
    if (args.failed()) return args.error();
    return answer(SnapshotStore(quirel_dir()).create(file_path, content));
  });
  table.sync("list_snapshots", [](Args& args, const AppHandle&) -> CommandResult {
    auto file_path = args.get<std::string>("filePath");
    if (args.failed()) return args.error();
    return answer(SnapshotStore(quirel_dir()).list(file_path));
  });
  table.sync("get_snapshot_content", [](Args& args, const AppHandle&) -> CommandResult {
    auto file_path = args.get<std::string>("filePath");
    // The id is used together with filePath, so the page has to send both.
    auto snapshot_id = args.get<std::string>("snapshotId");
    if (args.failed()) return args.error();
    return answer(SnapshotStore(quirel_dir()).content(file_path, snapshot_id));
  });
  table.sync("get_snapshot_stats", [](Args&, const AppHandle&) -> CommandResult {
    // stats() is turned into JSON directly and not through answer(), as it has no error to unwrap;
    // cleanup() is treated the same way.
    return OrderedJson(SnapshotStore(quirel_dir()).stats());
  });
  table.sync("cleanup_snapshots", [](Args& args, const AppHandle&) -> CommandResult {
    // Both limits are required, so a clean-up never starts with one of them guessed.
    auto retention_days = args.get<uint64_t>("retentionDays");
    auto retention_count = args.get<uint64_t>("retentionCount");
    if (args.failed()) return args.error();
    return OrderedJson(SnapshotStore(quirel_dir()).cleanup(retention_days, retention_count));
  });
}

}  // namespace quirel
