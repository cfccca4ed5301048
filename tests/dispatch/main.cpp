// quirel-dispatch: the command table without a window. One JSON object a
// line on standard input ({"cmd": name, "args": {...}}); each call is
// answered with one line ({"ok": value} or {"err": text}) and every event
// the host emits is printed as {"event": name, "payload": ...}, in order.
// Asynchronous calls answer when their task ends; the tool exits when input
// has ended and every call has been answered. Dialogs answer as cancelled.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "framework/app_handle.h"
#include "framework/json.h"
#include "shell/command_table.h"
#include "shell/commands/register_all.h"
#include "shell/state_objects.h"

namespace {

std::mutex output_mutex;

void print_line(const quirel::OrderedJson& line) {
  std::lock_guard lock(output_mutex);
  std::fputs((quirel::dump_compact(line) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class PrintedEvents final : public quirel::EventSink {
 public:
  void emit(std::string_view event, const quirel::Json& payload) override {
    print_line(quirel::OrderedJson{{"event", event}, {"payload", quirel::OrderedJson(payload)}});
  }
};

class NoProcessControl final : public quirel::ProcessControl {
 public:
  void request_exit(bool) override {}
};

void print_answer(const quirel::Result<quirel::OrderedJson>& result) {
  if (result) {
    print_line(quirel::OrderedJson{{"ok", result.value()}});
  } else {
    print_line(quirel::OrderedJson{{"err", result.error()}});
  }
}

}  // namespace

int main() {
  auto services = std::make_shared<quirel::AppServices>();
  services->events = std::make_shared<PrintedEvents>();
  services->dialogs = std::make_shared<quirel::CancelledDialogs>();
  services->process = std::make_shared<NoProcessControl>();
  if (auto registered = quirel::register_state_objects(services->states, std::nullopt); !registered) {
    std::fprintf(stderr, "%s\n", registered.error().c_str());
    return 1;
  }
  quirel::AppHandle app(services);
  quirel::CommandTable table;
  quirel::register_all_commands(table);

  for (std::string line; std::getline(std::cin, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto call = quirel::parse_json(line);
    if (!call || !call->is_object() || !(*call).contains("cmd") || !(*call)["cmd"].is_string()) {
      print_answer(quirel::fail("expected {\"cmd\": name, \"args\": {...}}"));
      continue;
    }
    std::string name = (*call)["cmd"];
    quirel::Args args(name, call->value("args", quirel::Json::object()));
    if (!quirel::command_dispatcher(table, app, name, std::move(args), print_answer)) {
      print_answer(quirel::fail(quirel::command_not_found(name)));
    }
  }
  app.tasks().wait_idle();
  return 0;
}
