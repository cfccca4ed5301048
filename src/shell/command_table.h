// The table of named commands and the dispatcher the framework hands every
// call to. A synchronous command runs to completion inside the call, on the
// caller's thread; an asynchronous one runs as a task and answers when the
// task ends.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_handle.h"
#include "framework/ipc_protocol.h"
#include "framework/json.h"
#include "shell/args.h"

namespace quirel {

enum class CommandKind { Sync, Async };

// Answers keep the field order of the records they carry.
using CommandResult = Result<OrderedJson>;
using CommandHandler = std::function<CommandResult(Args& args, const AppHandle& app)>;
using Responder = std::function<void(CommandResult)>;

struct Command {
  CommandKind kind;
  CommandHandler handler;
};

class CommandTable {
 public:
  void add(std::string name, CommandKind kind, CommandHandler handler);
  void sync(std::string name, CommandHandler handler) { add(std::move(name), CommandKind::Sync, std::move(handler)); }
  void async(std::string name, CommandHandler handler) { add(std::move(name), CommandKind::Async, std::move(handler)); }

  // Exact, case-sensitive lookup.
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Answers one call through `respond` (exactly once) and reports whether the
// name was recognised; an unrecognised call is not answered.
bool command_dispatcher(const CommandTable& table, const AppHandle& app, std::string_view name, Args args,
                        Responder respond);

// Shapes a module's result as a command's answer: the value as JSON, null
// for a Status.
template <class T>
CommandResult answer(Result<T> result) {
  if (!result) return std::move(result).take_error();
  return OrderedJson(std::move(result).value());
}
inline CommandResult answer(Status status) {
  if (!status) return std::move(status).take_error();
  return OrderedJson(nullptr);
}

}  // namespace quirel
