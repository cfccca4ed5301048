/*
 * Runs the GTK application around one window with one WebKit view, from registration with the
 * session to the exit. The builder fills the shared services and ties them to an `Impl`; `run`
 * either hands its documents to an instance already running or enters the main loop, where the
 * first activation creates the window, calls the set-up hook and reports Ready. Page calls named
 * "framework:" are answered here, with blocking work moved to tasks. Exits requested by the
 * window, page, a signal or services go through `request_exit`, which lets the page finish under
 * time limits before `leave` destroys the window.
 */
#include "framework/gtk/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "framework/desktop.h"
#include "framework/gtk/drop_target.h"
#include "framework/gtk/gdk_gl_probe.h"
#include "framework/gtk/gtk_dialogs.h"
#include "framework/gtk/ipc_channel.h"
#include "framework/gtk/main_thread.h"
#include "framework/gtk/menu_bar.h"
#include "framework/gtk/page_keys.h"
#include "framework/gtk/page_recovery.h"
#include "framework/gtk/schemes.h"
#include "framework/gtk/web_extension.h"
#include "framework/gtk/web_memory.h"
#include "framework/gtk/window_state.h"
#include "framework/ipc_protocol.h"
#include "framework/json_read.h"
#include "framework/updater.h"
#include "framework/version.h"

namespace quirel {

namespace {

class LoopProcessControl;

}  // namespace

// The state behind `Application`. GTK and WebKit callbacks hold a plain pointer to it, so it must
// outlive the main loop and keep its address. Its flags have no lock: they belong to the main
// thread.
struct Application::Impl {
  AppConfig config;
  std::shared_ptr<AppServices> services;
  std::shared_ptr<WebViewEvents> events;
  std::shared_ptr<GtkDialogs> dialogs;
  std::shared_ptr<PreviewPages> previews = std::make_shared<PreviewPages>();
  SetupHook setup;
  IpcHandler ipc;
  // Set by the constructor of `Application`; the set-up hook needs it because it is given the
  // application, not this struct.
  Application* owner = nullptr;

  // This reference is released by the destructor of `Application`. The window and view below
  // belong to GTK, and the window's "destroy" handler sets both to null.
  GtkApplication* gtk_app = nullptr;
  GtkWindow* window = nullptr;
  GtkWidget* layout = nullptr;
  WebKitWebView* view = nullptr;
  LaunchOptions options;
  RunEventHandler on_event;
  // True once the window stands and the set-up hook has succeeded. Before that an exit does not
  // ask the page anything.
  bool ready = false;
  // Set by the first exit request and not reset, so further requests while the page is still
  // writing do nothing.
  bool leaving = false;
  bool before_exit_started = false;
  bool exit_reported = false;
  bool restart = false;
  // Set to 1 when set-up fails; a value other than 0 replaces the status of the main loop.
  int exit_status = 0;

  void deliver(RunEventKind kind, std::vector<std::string> urls = {}) {
    if (on_event) on_event(AppHandle(services), RunEvent{kind, std::move(urls)});
  }

  // Every way out (window close, Quit, SIGTERM, exit or restart from the
  // page) passes here; the exit is never refused. The page first writes what
  // it still holds (a pending auto-save), for a short time at most.
  void request_exit() {
    if (leaving) return;
    leaving = true;
    // Without a page that is up there is nothing to wait for; a failed set-up also leaves by this
    // way.
    if (!view || !ready) return leave();
    // The page writes what it holds once it has the keys typed just before,
    // or after a while without them.
    after_keys_reach_page(window, [this] { run_before_exit(); });
    // This timer and the callback above both call run_before_exit, and `before_exit_started` lets
    // only the first through. At worst the exit takes about 1000 ms for the keys plus 2000 ms for
    // the page.
    g_timeout_add(kKeysLimitMs, +[](gpointer data) -> gboolean {
      static_cast<Impl*>(data)->run_before_exit();
      return G_SOURCE_REMOVE;
    }, this);
  }

  void run_before_exit() {
    if (before_exit_started || !view) return;
    before_exit_started = true;
    // Started before the call into the page, so a script that does not finish cannot hold up the
    // exit.
    g_timeout_add(kBeforeExitLimitMs, +[](gpointer data) -> gboolean {
      static_cast<Impl*>(data)->leave();
      return G_SOURCE_REMOVE;
    }, this);
    // WebKit waits for a promise the script returns, so the callback comes when the page's work is
    // done, not merely begun.
    webkit_web_view_call_async_javascript_function(
        view, kBeforeExit, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // A script that failed gives null here; the exit goes on all the same.
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value) g_object_unref(value);
          static_cast<Impl*>(data)->leave();
        },
        this);
  }

  // May run twice, from the page's answer and from the timer. The event is delivered once; a
  // second pass finds no window and only asks the application to quit.
  void leave() {
    if (!exit_reported) {
      exit_reported = true;
      deliver(RunEventKind::ExitRequested);
    }
    if (window) {
      // The state has to be read while the window still exists. Destroying it takes away the
      // application's only window, which lets the main loop end.
      save_window_state(window, config.window_state_file);
      gtk_widget_destroy(GTK_WIDGET(window));
    } else if (gtk_app) {
      g_application_quit(G_APPLICATION(gtk_app));
    }
  }

  // What the page registered to run before the exit, if anything.
  static constexpr const char* kBeforeExit = "return window.__quirel_before_exit ? window.__quirel_before_exit() : null;";
  static constexpr guint kBeforeExitLimitMs = 2000;
  static constexpr guint kKeysLimitMs = 1000;

  void create_window();
  // For the start-up benchmark: ends the process once the page reports
  // ready (QUIREL_EXIT_WHEN_READY set); inert otherwise.
  void exit_when_page_ready();
  bool framework_call(const std::string& name, const Json& args, IpcResponder respond);
};

namespace {

constexpr const char* kPageUri = "quirel://localhost/index.html";

// Lets other threads ask for the exit: the request is carried to the main thread, where the flags
// and the window may be touched.
class LoopProcessControl final : public ProcessControl {
 public:
  explicit LoopProcessControl(Application::Impl* impl) : impl_(impl) {}
  void request_exit(bool restart) override {
    run_on_main_thread([impl = impl_, restart] {
      // Once asked for, a restart stays: a relaunch followed by a plain exit still restarts. The
      // flag is set before the request, so it counts even when the app is already leaving.
      impl->restart = impl->restart || restart;
      impl->request_exit();
    });
  }

 private:
  Application::Impl* impl_;
};

// The page stays on the app's origin; frames may show blobs and inline
// documents of the page, and the HTML previews. Anything else never loads in the view.
bool stays_inside(const std::string& uri) {
  // The slash after the origin matters: without it a longer host name that merely begins with the
  // same text would match.
  const std::string origin = kAppOrigin;
  return uri == origin || uri.starts_with(origin + "/") || uri.starts_with("blob:" + origin + "/") ||
         uri.starts_with(std::string(kPreviewOrigin) + "/") || uri.starts_with("about:");
}

// FALSE leaves the decision to WebKit's default handling, TRUE says it was made here. A request
// for a new window is refused even for an address inside the app, since only plain navigation may
// pass.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays_inside(uri)) return FALSE;
  // No second window and no foreign page: web and mail links go to the
  // user's own programs.
  webkit_policy_decision_ignore(decision);
  bool external = uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:");
  // A link reaches the user's programs only after a click or key press; a script that navigates by
  // itself opens nothing.
  if (external && webkit_navigation_action_is_user_gesture(action)) {
    open_with_default_program(uri);
  }
  return TRUE;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Application::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->config.package.product_name.c_str());
  webkit_application_info_set_version(info, kAppVersionMajor, kAppVersionMinor, kAppVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session is given the view that already exists, so that automation drives the app's own
  // window. WebKit accepts it because the view was created as controlled by automation.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<Application::Impl*>(d)->view;
                   }),
                   impl);
}

// The shape of the answer follows the request, not the count: one path chosen with `multiple` is
// still an array, and a cancelled dialog is null in both cases.
Json dialog_paths(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return nullptr;
  if (multiple) return paths;
  return paths.front();
}

// Entries that are not objects and extensions that are not text are skipped, so one bad entry does
// not lose the other filters.
std::vector<FileFilter> read_filters(const Json& args) {
  std::vector<FileFilter> filters;
  for (const auto& filter : args.value("filters", Json::array())) {
    if (!filter.is_object()) continue;
    FileFilter item{filter.value("name", ""), {}};
    for (const auto& extension : filter.value("extensions", Json::array())) {
      if (extension.is_string()) item.extensions.push_back(extension);
    }
    filters.push_back(std::move(item));
  }
  return filters;
}

// A missing key and a value of another type both read as nothing, so callers need only one
// default.
std::optional<std::string> optional_text(const Json& args, const char* key) {
  if (args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return std::nullopt;
}

}  // namespace

void Application::Impl::create_window() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", config.web_data_dir.c_str(), "base-cache-directory", config.web_cache_dir.c_str(), nullptr);
  WebKitWebContext* context = new_web_context(data);
  // The context keeps its own reference to the data manager; this one was only for building it.
  g_object_unref(data);
  auto extension = install_web_extension(config.web_cache_dir);
  if (extension) {
    // Has to be set before the first page loads, because web processes get the folder when they
    // start.
    webkit_web_context_set_web_extensions_directory(context, extension->c_str());
  } else {
    std::fprintf(stderr, "Terminal output goes as text: the web extension could not be written: %s\n",
                 extension.error().c_str());
  }
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  register_schemes(context,
                   SchemeConfig{*config.assets, config.content_security_policy, config.asset_open, previews});

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The context and the automation flag can be given only at construction, hence the generic
  // constructor instead of a setter later.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  // Takes the names with the "framework:" prefix; for others framework_call answers false and
  // leaves `respond` unused.
  attach_ipc_channel(view, ipc, [this](const std::string& name, const Json& args, IpcResponder respond) {
    return framework_call(name, args, std::move(respond));
  });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // Null means that no view is made for a window the page tries to open.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     static_cast<Impl*>(data)->request_exit();
                   }),
                   this);

  window = GTK_WINDOW(gtk_application_window_new(gtk_app));
  gtk_window_set_title(window, config.window.title.c_str());
  // Found in the icon theme once the app is installed for the desktop.
  gtk_window_set_icon_name(window, config.package.identifier.c_str());
  gtk_window_set_default_size(window, config.window.width, config.window.height);
  GdkGeometry minimum{};
  minimum.min_width = config.window.min_width;
  minimum.min_height = config.window.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  restore_window_state(window, config.window_state_file);
  // TRUE keeps GTK from destroying the window at once, so the page gets its time to write; `leave`
  // destroys it afterwards.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->request_exit();
                     return TRUE;
                   }),
                   this);
  // Clears the pointers shared with events and dialogs together with those kept here, so later
  // exit steps see that the window is gone.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     impl->events->set_view(nullptr);
                     impl->dialogs->set_parent(nullptr);
                     impl->window = nullptr;
                     impl->view = nullptr;
                   }),
                   this);

  answer_editing_keys_after_page(window, view);

  layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end and allowed to grow, which leaves the top free for the menu bar that
  // set_menu adds later.
  gtk_box_pack_end(GTK_BOX(layout), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), layout);
  events->set_view(view, static_cast<bool>(extension));
  attach_drop_target(view, events);
  dialogs->set_parent(window);
  // Has to come before the page is loaded, or the signal it waits for could be missed.
  if (const char* bench = std::getenv("QUIREL_EXIT_WHEN_READY"); bench && *bench) exit_when_page_ready();
  reload_page_when_its_process_dies(view, GTK_BOX(layout), kPageUri);
  webkit_web_view_load_uri(view, kPageUri);
  gtk_widget_show_all(GTK_WIDGET(window));
  // Gives the page the keyboard from the start, without a click first.
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// One call into the page that resolves once the page marks itself ready:
// no polling competes with the start-up being measured.
void Application::Impl::exit_when_page_ready() {
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // The signal comes for several stages of a load; the script needs the finished document.
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Looks at the mark before it starts observing, because a page that is already ready would
    // cause no further change to observe.
    static constexpr const char* kWhenReady = R"(return new Promise((resolve) => {
      const ready = () => document.documentElement.dataset.ready === "1";
      if (ready()) return resolve(true);
      new MutationObserver((_, observer) => {
        if (ready()) { observer.disconnect(); resolve(true); }
      }).observe(document.documentElement, { attributes: true, attributeFilter: ["data-ready"] });
    });)";
    webkit_web_view_call_async_javascript_function(
        view, kWhenReady, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          auto* impl = static_cast<Impl*>(data);
          // Nothing is printed when the script failed or the exit has already been reported.
          if (value && jsc_value_to_boolean(value) && !impl->exit_reported) {
            // The benchmark counts to this moment, leaving the exit out.
            std::printf("page ready at %" G_GINT64_FORMAT " us\n", g_get_real_time());
            // Output to a pipe is buffered, so the line is pushed out before the exit begins.
            std::fflush(stdout);
            impl->request_exit();
          }
          if (value) g_object_unref(value);
        },
        data);
  }), this);
}

// The result says whether the name was taken, not whether the call succeeded: an unknown name with
// the prefix is answered with an error and still gives true.
bool Application::Impl::framework_call(const std::string& name, const Json& args, IpcResponder respond) {
  if (!name.starts_with("framework:")) return false;
  auto services_handle = services;
  // Dialogs and the updater block, and the dialogs need the main loop to stay free, so the work
  // runs in a task. The responder is copied into it and called from there.
  auto in_task = [&](std::function<Result<OrderedJson>()> work) {
    services_handle->tasks.spawn([work = std::move(work), respond] { respond(work()); });
  };
  if (name == "framework:dialog_open") {
    OpenDialogOptions options{optional_text(args, "title").value_or(""), optional_text(args, "defaultPath"),
                              read_filters(args), args.value("directory", false), false, args.value("multiple", false)};
    // The options are copied because the task runs after this call has returned.
    in_task([this, options]() -> Result<OrderedJson> { return OrderedJson(dialog_paths(dialogs->open(options), options.multiple)); });
  } else if (name == "framework:dialog_save") {
    SaveDialogOptions options{optional_text(args, "title").value_or(""), optional_text(args, "defaultPath"),
                              read_filters(args)};
    in_task([this, options]() -> Result<OrderedJson> {
      auto path = dialogs->save(options);
      return path ? OrderedJson(*path) : OrderedJson(nullptr);
    });
  } else if (name == "framework:dialog_message") {
    MessageDialogOptions options;
    options.title = optional_text(args, "title").value_or("");
    options.message = optional_text(args, "message").value_or("");
    auto kind = optional_text(args, "kind").value_or("info");
    // A kind that is missing or not known counts as Info.
    options.kind = kind == "error" ? MessageKind::Error : kind == "warning" ? MessageKind::Warning : MessageKind::Info;
    // An empty list or one that cannot be read as texts keeps the default single "OK", so a dialog
    // has a button. The answer is the index in this list: the second button gives 1.
    if (auto buttons = read_json_as<std::vector<std::string>>(args.value("buttons", Json::array()));
        buttons && !buttons->empty()) {
      options.buttons = *buttons;
    }
    in_task([this, options]() -> Result<OrderedJson> {
      auto chosen = dialogs->message(options);
      return chosen ? OrderedJson(*chosen) : OrderedJson(nullptr);
    });
  } else if (name == "framework:update_check") {
    auto version = config.package.version;
    in_task([version]() -> Result<OrderedJson> {
      auto update = check_for_update(default_updater_config(version));
      if (!update) return std::move(update).take_error();
      // Null means that the check worked and found nothing newer; a failed check was returned as
      // an error above.
      return *update ? OrderedJson(to_json(**update)) : OrderedJson(nullptr);
    });
  } else if (name == "framework:update_install") {
    // Installs what the feed offers now, checked and verified again, rather
    // than anything the page describes.
    auto version = config.package.version;
    in_task([version]() -> Result<OrderedJson> {
      auto updater = default_updater_config(version);
      auto update = check_for_update(updater);
      if (!update) return std::move(update).take_error();
      if (!*update) return fail("No update is available");
      if (auto installed = download_and_install(updater, **update); !installed) {
        return std::move(installed).take_error();
      }
      return OrderedJson(nullptr);
    });
  } else if (name == "framework:preview_open") {
    respond(OrderedJson(previews->add(optional_text(args, "html").value_or(""))));
  } else if (name == "framework:preview_close") {
    previews->remove(optional_text(args, "address").value_or(""));
    respond(OrderedJson(nullptr));
  } else if (name == "framework:home_dir") {
    respond(OrderedJson(g_get_home_dir()));
  } else if (name == "framework:relaunch" || name == "framework:exit") {
    // Answered before the exit is requested, so the page's call does not stay open while the app
    // shuts down.
    respond(OrderedJson(nullptr));
    services->process->request_exit(name == "framework:relaunch");
  } else {
    respond(fail(command_not_found(name)));
  }
  return true;
}

// FALSE keeps a value the user has already set. It has to run before WebKit reads the variable.
void apply_renderer_default() { g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE); }

// Answers false when there is no display, where gtk_init would end the process.
bool open_display() { return gtk_init_check(nullptr, nullptr); }

ApplicationBuilder::ApplicationBuilder() : services_(std::make_shared<AppServices>()) {}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(IpcHandler handler) {
  ipc_ = std::move(handler);
  return *this;
}

// Connects the parts: events and dialogs are shared between `Impl` and the services, so handles
// reach the same objects the window is attached to later. The hooks are moved out, so one builder
// serves one build.
std::unique_ptr<Application> ApplicationBuilder::build(AppConfig config) {
  auto impl = std::make_unique<Application::Impl>();
  impl->config = std::move(config);
  impl->services = services_;
  impl->events = std::make_shared<WebViewEvents>();
  impl->dialogs = std::make_shared<GtkDialogs>();
  impl->setup = std::move(setup_);
  impl->ipc = std::move(ipc_);
  services_->events = impl->events;
  services_->dialogs = impl->dialogs;
  // The plain pointer stays good when `impl` moves into the application below, since only the
  // owning pointer moves, not the object.
  services_->process = std::make_shared<LoopProcessControl>(impl.get());
  return std::unique_ptr<Application>(new Application(std::move(impl)));
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

Application::~Application() {
  if (impl_->gtk_app) g_object_unref(impl_->gtk_app);
}

AppHandle Application::handle() const { return AppHandle(impl_->services); }

// Needs the window, view and layout, so it can be called from the set-up hook at the earliest. The
// quit entry takes the same way out as closing the window.
Status Application::set_menu(const MenuBarModel& model, std::function<void(const std::string& id)> on_choice) {
  Impl* impl = impl_.get();
  auto bar = build_menu_bar(model, MenuTargets{impl->window, impl->view, std::move(on_choice),
                                               [impl] { impl->request_exit(); }});
  if (!bar) return std::move(bar).take_error();
  gtk_box_pack_start(GTK_BOX(impl->layout), *bar, FALSE, FALSE, 0);
  // The window was shown before the bar was added, so the bar has to be shown by itself.
  gtk_widget_show_all(*bar);
  return ok();
}

// Registers first to learn whether another instance holds the identifier. A remote launch passes
// its documents on and returns 0; the primary one connects its handlers and stays in the main loop
// until the exit.
int Application::run(int argc, char** argv, const LaunchOptions& options, RunEventHandler on_event) {
  Impl* impl = impl_.get();
  impl->options = options;
  impl->on_event = std::move(on_event);
  impl->gtk_app = gtk_application_new(impl->config.package.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  GError* error = nullptr;
  // The primary instance starts GTK here.
  bool registered = g_application_register(G_APPLICATION(impl->gtk_app), nullptr, &error);
  if (options.gdk_gl_probe_skipped) end_gdk_gl_probe_skip();
  if (!registered) {
    std::fprintf(stderr, "Quirel cannot register with the session: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  bool remote = g_application_get_is_remote(G_APPLICATION(impl->gtk_app));
  if (remote && options.automation) {
    // Under automation the app is always its own instance.
    g_object_unref(impl->gtk_app);
    // The replacement is not registered here; g_application_run does that, and without uniqueness
    // it cannot become remote.
    impl->gtk_app = gtk_application_new(impl->config.package.identifier.c_str(),
                                        GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
    remote = false;
  }
  GApplication* app = G_APPLICATION(impl->gtk_app);
  if (remote) {
    // A second launch hands its documents to the instance already running.
    std::vector<GFile*> files;
    for (int i = 1; i < argc; ++i) {
      // Options and empty arguments are left out: "--flag notes.md" passes on one file. A relative
      // path is resolved against this process's folder, which the running instance need not share.
      if (argv[i][0] != '-' && argv[i][0] != '\0') files.push_back(g_file_new_for_commandline_arg(argv[i]));
    }
    if (files.empty()) {
      // With no documents the running instance is only activated, which brings its window to the
      // front.
      g_application_activate(app);
    } else {
      g_application_open(app, files.data(), static_cast<gint>(files.size()), "");
    }
    for (GFile* file : files) g_object_unref(file);
    // The call is only queued for the bus's own thread; an exit before it is
    // written loses it, as it did for most launches on a busy core.
    g_dbus_connection_flush_sync(g_application_get_dbus_connection(app), nullptr, nullptr);
    return 0;
  }

  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     if (impl->window) {
                       gtk_window_present(impl->window);
                       return;
                     }
                     // The window is gone after a successful start, so the app is on its way out;
                     // an activation now must not build a second one.
                     if (impl->ready) return;
                     impl->create_window();
                     if (impl->setup) {
                       // Runs after create_window, so the hook can already add the menu. On
                       // failure `ready` is still false, and the exit request leaves without
                       // asking the page.
                       if (auto status = impl->setup(*impl->owner); !status) {
                         std::fprintf(stderr, "Quirel could not finish its set-up: %s\n", status.error().c_str());
                         impl->exit_status = 1;
                         impl->request_exit();
                         return;
                       }
                     }
                     // Set before the event, so an exit requested by the Ready handler gives the
                     // page its chance to write.
                     impl->ready = true;
                     impl->deliver(RunEventKind::Ready);
                   }),
                   impl);
  g_signal_connect(app, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     std::vector<std::string> urls;
                     for (gint i = 0; i < count; ++i) {
                       gchar* uri = g_file_get_uri(files[i]);
                       urls.emplace_back(uri);
                       g_free(uri);
                     }
                     // Documents may arrive before there is a window; the event is delivered
                     // either way.
                     if (impl->window) gtk_window_present(impl->window);
                     impl->deliver(RunEventKind::Opened, std::move(urls));
                   }),
                   impl);
  // GLib calls this from the main loop rather than inside the signal handler, so it may use GTK.
  // The source stays, so a second SIGTERM is caught as well and finds the exit under way.
  g_unix_signal_add(SIGTERM, +[](gpointer data) -> gboolean {
                      static_cast<Impl*>(data)->request_exit();
                      return G_SOURCE_CONTINUE;
                    },
                    impl);

  // Only the program name is passed, so GLib neither parses the options nor opens the files of
  // this launch; it activates the application instead.
  char* program_only[] = {argv[0], nullptr};
  int status = g_application_run(app, 1, program_only);
  return impl->exit_status ? impl->exit_status : status;
}

// Meant to be read after `run` has returned, when no further request can change the answer.
bool Application::restart_requested() const { return impl_->restart; }

}  // namespace quirel
