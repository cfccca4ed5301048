/*
 * Takes the process from its command line to the end of its event loop. A command-line answer ends
 * it before a display is needed; otherwise the display is opened, the state objects are
 * registered, the command lanes are wired in and the configuration is handed to the builder, whose
 * application then runs. The builder's handle links these steps, as the states, the lanes and the
 * asset opener reach the application through it. Run events go to the ready and exit hooks or
 * become "file-open" events.
 */
#include "shell/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/gtk/application.h"
#include "framework/gtk/gdk_gl_probe.h"
#include "framework/gtk/web_memory.h"
#include "framework/process.h"
#include "shell/app_configuration.h"
#include "shell/command_lanes.h"
#include "shell/command_table.h"
#include "shell/commands/register_all.h"
#include "shell/data_dir.h"
#include "shell/launch.h"
#include "shell/menu.h"
#include "shell/state_objects.h"
#include "workspace/page_files.h"

namespace quirel {

namespace {

constexpr size_t kConfigurationStack = 8 * 1024 * 1024;

// The configuration is built on a thread of its own with a large stack, as
// the table of built-in assets is built with it.
AppConfig build_configuration_on_thread() {
  // The job lives on this function's stack, so the thread must be joined before the function
  // returns. `done` stays false when the thread ends before the configuration is stored.
  struct Job {
    AppConfig config;
    bool done = false;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStack);
  pthread_t thread;
  int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        job->config = build_app_configuration();
        job->done = true;
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error number and does not set errno, so the message is made from
  // `started`.
  if (started != 0) {
    std::fprintf(stderr, "Quirel cannot start the configuration thread with an 8 MiB stack: %s\n",
                 std::strerror(started));
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  if (!job.done) {
    std::fprintf(stderr, "Quirel's configuration failed during creation\n");
    std::exit(101);
  }
  // A member of a local is not moved implicitly on return; without std::move the whole
  // configuration would be copied.
  return std::move(job.config);
}

void handle_run_event(const AppHandle& app, const RunEvent& event) {
  switch (event.kind) {
    case RunEventKind::Ready:
      on_ready(app);
      break;
    case RunEventKind::ExitRequested:
      on_exit_requested(app);
      break;
    case RunEventKind::Opened:
      for (const auto& url : event.urls) {
        // A URL that yields no path is skipped; each of the others gets an event of its own.
        if (auto path = opened_document_path(url)) app.emit("file-open", *path);
      }
      break;
  }
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (auto answer = command_line_answer(arguments)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  apply_renderer_default();
  tune_script_heap();
  LaunchOptions options;
  options.gdk_gl_probe_skipped = skip_gdk_gl_probe();
  if (!open_display()) {
    std::fprintf(stderr, "Quirel needs a graphical session: no display could be opened.\n");
    return 1;
  }
  adopt_legacy_data_folder();
  std::vector<std::string> document_arguments;
  // The flag is taken out wherever it stands, so that it is not taken for a document: "quirel
  // --automation notes.md" leaves "quirel" and "notes.md". The program's name stays in the list.
  for (const auto& argument : arguments) {
    if (argument == "--automation") {
      options.automation = true;
    } else {
      document_arguments.push_back(argument);
    }
  }
  // With an error code, a working folder that no longer exists gives an empty path instead of an
  // exception.
  std::error_code no_working_dir;
  auto working_dir = std::filesystem::current_path(no_working_dir);
  auto launch_path = choose_launch_path(document_arguments, working_dir, [](const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
  });

  ApplicationBuilder builder;
  builder.setup([](Application& application) -> Status {
    if (auto menu = setup_menu(application); !menu) return menu;
    after_menu_setup(application.handle());
    return ok();
  });
  if (auto registered = register_state_objects(builder.handle().states(), std::move(launch_path)); !registered) {
    std::fprintf(stderr, "%s\n", registered.error().c_str());
    return 1;
  }

  auto table = std::make_shared<CommandTable>();
  register_all_commands(*table);
  // The handler below holds the lanes by shared pointer, so they live as long as the handler does.
  auto lanes = std::make_shared<CommandLanes>(table, builder.handle());
  builder.invoke_handler([lanes](const std::string& name, const Json& args, bool bytes_payload, IpcResponder respond) {
    Args call_args = bytes_payload ? Args::bytes_payload(name) : Args(name, args);
    return lanes->dispatch(name, std::move(call_args), std::move(respond));
  });

  auto config = build_configuration_on_thread();
  // The scope is looked up at each opening, which relies on PageScope having been registered
  // above.
  config.asset_open = [app = builder.handle()](const std::filesystem::path& path) {
    return open_page_file(path, app.state<PageScope>());
  };
  auto application = builder.build(std::move(config));
  int status = application->run(argc, argv, options, handle_run_event);
  // The exit task's disconnection is not waited for; nothing the host
  // started may outlive it.
  end_child_groups_at_exit(std::chrono::seconds(2), std::chrono::seconds(1));
  if (application->restart_requested()) {
    // A successful exec replaces this process, so the lines after it run only when the restart
    // failed; the loop's status is then still returned.
    auto relaunched = exec_own_program(argv);
    std::fprintf(stderr, "Quirel could not restart: %s\n", relaunched.error().c_str());
  }
  return status;
}

}  // namespace quirel
