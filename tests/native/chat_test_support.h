// What the chat suites share: an event sink that records every event (and
// can act on one as it goes out, as a user reacting to the screen would),
// tools whose behaviour a test scripts, and an application with the state
// objects a chat turn reads.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ai/chat/cancel_registry.h"
#include "ai/chat/shell_confirm.h"
#include "ai/memory/store.h"
#include "ai/skill_registry/registry.h"
#include "ai/skills/builtin_skills.h"
#include "ai/tool_registry/registry.h"
#include "ai/tools/command_sandbox.h"
#include "bm25/bm25.h"
#include "framework/app_handle.h"
#include "framework/credential_store.h"
#include "shell/credentials.h"
#include "workspace_test_support.h"

namespace quirel::testing {

struct Event {
  std::string name;
  Json payload;
};

class RecordingEvents final : public EventSink {
 public:
  using Reaction = std::function<void(const Event&)>;

  void emit(std::string_view event, const Json& payload) override {
    Event recorded{std::string(event), payload};
    Reaction reaction;
    {
      std::lock_guard lock(mutex_);
      events_.push_back(recorded);
      reaction = reaction_;
    }
    changed_.notify_all();
    if (reaction) reaction(recorded);
  }

  // Runs on the emitting thread for every later event.
  void react(Reaction reaction) {
    std::lock_guard lock(mutex_);
    reaction_ = std::move(reaction);
  }

  std::vector<Event> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // (event_type, content) of every "ai-stream" event, in order.
  std::vector<std::pair<std::string, std::string>> stream() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& event : all()) {
      if (event.name == "ai-stream") out.emplace_back(event.payload["event_type"], event.payload["content"]);
    }
    return out;
  }

  // Waits until `count` events named `name` have gone out; the last of them.
  std::optional<Event> wait_for(std::string_view name, size_t count = 1,
                                std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    std::unique_lock lock(mutex_);
    std::optional<Event> found;
    changed_.wait_for(lock, limit, [&] {
      size_t seen = 0;
      for (const auto& event : events_) {
        if (event.name == name && ++seen == count) found = event;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  Reaction reaction_;
};

// A tool whose outcome a test decides; it records the arguments of each call.
class ScriptedTool final : public ToolPlugin {
 public:
  using Behaviour = std::function<ToolOutcome(const Json& arguments, const ToolContext& context)>;

  ScriptedTool(std::string name, Behaviour behaviour, std::string description = "A test tool")
      : name_(std::move(name)), description_(std::move(description)), behaviour_(std::move(behaviour)) {}

  std::string name() const override { return name_; }
  std::string description() const override { return description_; }
  Json input_schema() const override {
    return Json{{"type", "object"}, {"properties", Json{{"path", Json{{"type", "string"}}}}}};
  }
  ToolOutcome execute(Json arguments, const ToolContext& context) const override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(arguments);
    }
    return behaviour_(arguments, context);
  }

  std::vector<Json> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::string name_;
  std::string description_;
  Behaviour behaviour_;
  mutable std::mutex mutex_;
  mutable std::vector<Json> calls_;
};

inline std::shared_ptr<ScriptedTool> answering_tool(std::string name, std::string content) {
  return std::make_shared<ScriptedTool>(std::move(name), [content](const Json&, const ToolContext&) -> ToolOutcome {
    return ToolResult{content, false};
  });
}

// An application with the chat's state objects: the built-in skills (or
// none), an empty tool registry, a memory store in a private folder, no
// index.
class ChatApp {
 public:
  explicit ChatApp(bool builtin_skills = true)
      : services_(std::make_shared<AppServices>()), events_(std::make_shared<RecordingEvents>()) {
    services_->events = events_;
    services_->states.manage(std::make_shared<AiCancelRegistry>());
    services_->states.manage(std::make_shared<ShellConfirmState>());
    services_->states.manage(std::make_shared<AiToolRegistryState>());
    auto skills = std::make_shared<AiSkillRegistryState>();
    if (builtin_skills) register_builtin_skills(*skills->registry);
    services_->states.manage(skills);
    auto store = FileMemoryStore::create(store_dir_.path());
    services_->states.manage(std::make_shared<MemoryStoreState>(MemoryStoreState{store.value()}));
    services_->states.manage(std::make_shared<Bm25State>());
    services_->states.manage(std::make_shared<CommandSandboxState>(
        CommandSandboxState{CommandSandbox::for_host({store_dir_.path()}, [](std::string) {})}));
    services_->states.manage(std::make_shared<CredentialStoreState>(
        CredentialStoreState{std::make_shared<MemoryCredentialStore>()}));
  }

  AppHandle app() const { return AppHandle(services_); }
  RecordingEvents& events() const { return *events_; }
  ToolRegistry& tools() const { return *services_->states.get<AiToolRegistryState>().registry; }
  SkillRegistry& skills() const { return *services_->states.get<AiSkillRegistryState>().registry; }
  MemoryStore& memories() const { return *services_->states.get<MemoryStoreState>().store; }

 private:
  TempDir store_dir_;
  std::shared_ptr<AppServices> services_;
  std::shared_ptr<RecordingEvents> events_;
};

}  // namespace quirel::testing
