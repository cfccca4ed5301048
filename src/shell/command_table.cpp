/*
 * Maps command names to handlers and runs the one a call names, at once for Sync and in a spawned
 * task for Async. Both paths go through run_command, so an exception derived from std::exception
 * reaches the responder as a failed result.
 */
#include "shell/command_table.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace quirel {

void CommandTable::add(std::string name, CommandKind kind, CommandHandler handler) {
  // A name added twice keeps the later kind and handler.
  commands_.insert_or_assign(std::move(name), Command{kind, std::move(handler)});
}

const Command* CommandTable::find(std::string_view name) const {
  auto found = commands_.find(name);
  // The pointer stays good while other names are added, since map nodes do not move.
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : commands_) names.push_back(name);
  return names;
}

namespace {
CommandResult run_command(const Command& command, Args& args, const AppHandle& app) {
  try {
    return command.handler(args, app);
  } catch (const std::exception& error) {
    // A command that throws is a fault in that command; the call still ends.
    std::fprintf(stderr, "[dispatch] command %s failed: %s\n", args.command().c_str(), error.what());
    return fail(error.what());
  }
}
}  // namespace

bool command_dispatcher(const CommandTable& table, const AppHandle& app, std::string_view name, Args args,
                        Responder respond) {
  const Command* command = table.find(name);
  if (!command) return false;
  if (command->kind == CommandKind::Sync) {
    respond(run_command(*command, args, app));
    return true;
  }
  // A non-mutable lambda sees its captures as const; through the shared pointer the handler still
  // gets an Args it can change.
  auto shared_args = std::make_shared<Args>(std::move(args));
  // The task holds a plain pointer into the table, so the table must outlive it.
  app.tasks().spawn([command, shared_args, app, respond = std::move(respond)] {
    respond(run_command(*command, *shared_args, app));
  });
  return true;
}

}  // namespace quirel
