/*
 * Exposes git operations on a working folder to the interface, plus the creation of an SSH key.
 * The handlers keep no state: each git command names its folder in cwd, so calls for different
 * repositories can follow one another freely. They are registered as synchronous because order
 * matters between them, as when a stage is followed by a commit and then a push; as tasks, those
 * could overlap. A failure comes back as the command's error through answer().
 */
#include "shell/commands/git_commands.h"

#include "framework/home.h"
#include "git/git_repository.h"
#include "git/ssh_key.h"
#include "shell/debug_log.h"

namespace quirel {

void register_git_commands(CommandTable& table) {
  table.sync("git_status", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    // Arguments are read first and checked together before git is touched, so a call with a bad
    // argument changes nothing in the repository. The handlers below keep the same order.
    if (args.failed()) return args.error();
    return answer(git_status(cwd));
  });
  table.sync("git_init", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    if (args.failed()) return args.error();
    return answer(git_init(cwd));
  });
  table.sync("git_stage", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    // The list is required, also when it names a single file: one path travels as an array of one.
    auto files = args.get<std::vector<std::string>>("files");
    if (args.failed()) return args.error();
    return answer(git_stage(cwd, files));
  });
  table.sync("git_unstage", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    auto files = args.get<std::vector<std::string>>("files");
    if (args.failed()) return args.error();
    return answer(git_unstage(cwd, files));
  });
  table.sync("git_commit", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    auto message = args.get<std::string>("message");
    if (args.failed()) return args.error();
    auto committed = git_commit(cwd, message);
    // The interface shows the first line of git's answer; all of it goes here.
    if (!committed) debug_log().push("warn", "git", "git commit failed: " + committed.error());
    return answer(std::move(committed));
  });
  table.sync("git_push", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    // The remote has no default here: a call that leaves it out fails before any network work
    // starts. git_pull has the same rule.
    auto remote = args.get<std::string>("remote");
    if (args.failed()) return args.error();
    return answer(git_push(cwd, remote));
  });
  table.sync("git_pull", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    auto remote = args.get<std::string>("remote");
    if (args.failed()) return args.error();
    return answer(git_pull(cwd, remote));
  });
  table.sync("git_log", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    // The count is required, so the caller decides how much history is fetched in one call.
    auto count = args.get<uint32_t>("count");
    if (args.failed()) return args.error();
    return answer(git_log(cwd, count));
  });
  table.sync("git_remote_add", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    auto name = args.get<std::string>("name");
    // Both the name and the url must be present, or no remote is added.
    auto url = args.get<std::string>("url");
    if (args.failed()) return args.error();
    return answer(git_remote_add(cwd, name, url));
  });
  table.sync("git_remote_list", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    if (args.failed()) return args.error();
    return answer(git_remote_list(cwd));
  });
  table.sync("git_config_user", [](Args& args, const AppHandle&) -> CommandResult {
    auto cwd = args.get<std::string>("cwd");
    // The identity is set with a cwd, and the name and the address go together: a call with just
    // one of them is refused.
    auto username = args.get<std::string>("username");
    auto email = args.get<std::string>("email");
    if (args.failed()) return args.error();
    return answer(git_config_user(cwd, username, email));
  });
  // Unlike the git commands above, this one takes no cwd: it works from the user's home folder and
  // not from a repository.
  table.sync("setup_ssh_key", [](Args& args, const AppHandle&) -> CommandResult {
    auto email = args.get<std::string>("email");
    if (args.failed()) return args.error();
    // The home folder is looked up at each call and passed on as found; the case of no home is
    // left to setup_ssh_key.
    return answer(setup_ssh_key(home_from_environment(), email));
  });
}

}  // namespace quirel
