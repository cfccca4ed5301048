// The desktop application on GTK: the builder that collects services, state
// objects, the set-up hook and the command handler before the loop starts,
// and the running application with its one window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_config.h"
#include "framework/app_handle.h"

namespace quirel {

enum class RunEventKind { Ready, ExitRequested, Opened };

struct RunEvent {
  RunEventKind kind;
  std::vector<std::string> urls;  // Opened: the documents, as URLs
};

using IpcResponder = std::function<void(Result<OrderedJson>)>;
// Answers a named call through `respond` and reports whether it knew the
// name; an unknown name is rejected by the framework.
using IpcHandler = std::function<bool(const std::string& name, const Json& args, bool bytes_payload,
                                      IpcResponder respond)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

class Application;
using SetupHook = std::function<Status(Application&)>;

struct LaunchOptions {
  // Allow WebDriver control of the web view; never hand off to a running
  // instance.
  bool automation = false;
  // GDK was asked to skip its GL set-up (skip_gdk_gl_probe); the request is
  // taken back once GTK is up.
  bool gdk_gl_probe_skipped = false;
};

// WebKit's renderer without DMA-BUF (blank windows on some GPU stacks
// otherwise, and faster to start here), unless the user chose otherwise.
// Call first in main, before any thread starts: it sets the environment.
void apply_renderer_default();

// Opens the display GTK draws on; false when there is none to open.
bool open_display();

class ApplicationBuilder {
 public:
  ApplicationBuilder();

  template <class T>
  ApplicationBuilder& manage(std::shared_ptr<T> state) {
    services_->states.manage<T>(std::move(state));
    return *this;
  }
  ApplicationBuilder& setup(SetupHook hook);
  ApplicationBuilder& invoke_handler(IpcHandler handler);
  AppHandle handle() const { return AppHandle(services_); }

  std::unique_ptr<Application> build(AppConfig config);

 private:
  std::shared_ptr<AppServices> services_;
  SetupHook setup_;
  IpcHandler ipc_;
};

class Application {
 public:
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  AppHandle handle() const;
  // Builds the menu bar of the window; the first failure is returned.
  Status set_menu(const MenuBarModel& model, std::function<void(const std::string& id)> on_choice);

  // Runs the event loop; returns the process's exit status.
  int run(int argc, char** argv, const LaunchOptions& options, RunEventHandler on_event);
  // Whether the loop ended for a restart: the caller, once it has cleaned up,
  // executes the program anew.
  bool restart_requested() const;

  struct Impl;

 private:
  friend class ApplicationBuilder;
  explicit Application(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quirel
