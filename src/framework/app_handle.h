// What commands and tasks hold of the running application: its state objects,
// its task pool, the event channel to every window and the native dialogs.
// Copyable and usable from any thread.
#pragma once

#include <memory>
#include <string_view>

#include "framework/base64.h"
#include "framework/dialogs.h"
#include "framework/json.h"
#include "framework/state_registry.h"
#include "framework/task_pool.h"

namespace quirel {

// Delivers named events to every window, in the order they were emitted.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // An event whose payload has a member `key` of bytes: a window's page
  // receives them as a Uint8Array, a JSON reader as base64 text.
  virtual void emit_with_bytes(std::string_view event, Json payload, const std::string& key, std::string bytes) {
    payload[key] = encode_base64(bytes);
    emit(event, payload);
  }
};

// Ends the event loop; `restart` re-executes the program afterwards.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual void request_exit(bool restart) = 0;
};

struct AppServices {
  StateRegistry states;
  TaskPool tasks;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<ProcessControl> process;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppServices> services) : services_(std::move(services)) {}

  template <class T>
  T& state() const {
    return services_->states.get<T>();
  }
  StateRegistry& states() const { return services_->states; }
  TaskPool& tasks() const { return services_->tasks; }
  Dialogs& dialogs() const { return *services_->dialogs; }
  ProcessControl& process() const { return *services_->process; }

  // A failure to deliver is ignored, as every caller of emit does.
  void emit(std::string_view event, const Json& payload) const { services_->events->emit(event, payload); }
  const std::shared_ptr<EventSink>& events() const { return services_->events; }

 private:
  std::shared_ptr<AppServices> services_;
};

}  // namespace quirel
