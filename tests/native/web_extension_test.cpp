// The web process's extension as the executable writes it out: a library
// WebKit can load, written once per build, other builds' folders cleared.
#include "framework/gtk/web_extension.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "framework/files.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

fs::path installed(const fs::path& cache) {
  auto folder = install_web_extension(cache);
  EXPECT_TRUE(folder) << folder.error();
  return folder ? *folder : fs::path();
}

TEST(WebExtensionTest, WritesALoadableLibraryOnceAndClearsOtherBuilds) {
  TempDir dir;
  dir.write("cache/web-extension-0123456789abcdef/quirel-web-extension.so", "an older build");
  dir.write("cache/WebKitCache/kept", "not ours");

  auto folder = installed(dir.path() / "cache");
  ASSERT_EQ(folder.parent_path(), dir.path() / "cache");
  EXPECT_TRUE(folder.filename().string().starts_with("web-extension-"));
  EXPECT_FALSE(fs::exists(dir.path() / "cache/web-extension-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(dir.path() / "cache/WebKitCache/kept"));

  auto library = folder / "quirel-web-extension.so";
  void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(handle, "webkit_web_extension_initialize"), nullptr);
  ::dlclose(handle);

  // A damaged copy is written anew; a sound one is left as it is.
  auto size = fs::file_size(library);
  ASSERT_TRUE(write_file_atomic(library, "cut short"));
  EXPECT_EQ(installed(dir.path() / "cache"), folder);
  EXPECT_EQ(fs::file_size(library), size);
  auto written = fs::last_write_time(library);
  EXPECT_EQ(installed(dir.path() / "cache"), folder);
  EXPECT_EQ(fs::last_write_time(library), written);
}

// A page that records, in its title, each event the extension hands it.
constexpr const char* kRecordingPage =
    "<!doctype html><title>none</title><script>"
    "window.__quirel_hand_over = {buffer: (n) => new Uint8Array(n),"
    " event: (name, payload, key, bytes) => { document.title = `got ${name} ${bytes.length}`; }};"
    "</script>";

void serve_recording_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* page = g_memory_input_stream_new_from_data(kRecordingPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, page, -1, "text/html");
  g_object_unref(page);
}

// Iterates the main loop until `done` holds or a generous limit passes.
template <class Done>
bool iterate_until(Done done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// The title of the page once a script sent after everything before it has
// run in the page.
std::string title_after_pending_work(WebKitWebView* view) {
  std::string title;
  bool finished = false;
  struct Wait {
    std::string* title;
    bool* finished;
  } wait{&title, &finished};
  webkit_web_view_evaluate_javascript(
      view, "document.title", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* wait = static_cast<Wait*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) {
          char* text = jsc_value_to_string(value);
          *wait->title = text;
          g_free(text);
          g_object_unref(value);
        }
        *wait->finished = true;
      },
      &wait);
  EXPECT_TRUE(iterate_until([&] { return finished; }));
  return title;
}

void load(WebKitWebView* view, const char* uri) {
  bool loaded = false;
  auto on_load = +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
  };
  gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &loaded);
  webkit_web_view_load_uri(view, uri);
  EXPECT_TRUE(iterate_until([&] { return loaded; })) << uri;
  g_signal_handler_disconnect(view, handler);
}

// What the host sends for an event with bytes (a terminal's output).
void send_event_bytes(WebKitWebView* view) {
  static const guchar bytes[] = {1, 2, 3};
  GVariant* parameters = g_variant_new("(sss@ay)", "terminal-output", "{}", "k",
                                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, sizeof bytes, 1));
  webkit_web_view_send_message_to_page(view, webkit_user_message_new("quirel-event-bytes", parameters), nullptr,
                                       nullptr, nullptr);
}

// The extension hands bytes only to the app's own page: the same page in a
// look-alike host is given nothing.
TEST(WebExtensionTest, HandsEventBytesOnlyToThePageOfTheAppsOrigin) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run the suite with scripts/native.sh";
  TempDir dir;
  auto folder = installed(dir.path() / "cache");
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  webkit_web_context_register_uri_scheme(context, "quirel", serve_recording_page, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  load(view, "quirel://localhost/index.html");
  send_event_bytes(view);
  EXPECT_TRUE(iterate_until([&] { return title_after_pending_work(view) == "got terminal-output 3"; }));
  for (const char* foreign : {"quirel://localhost.example/index.html", "quirel://example/localhost/"}) {
    load(view, foreign);
    send_event_bytes(view);
    // A script sent after the message runs after it: a handed-over event
    // would have set the title by then.
    EXPECT_EQ(title_after_pending_work(view), "none") << foreign;
  }
  gtk_widget_destroy(window);
  g_object_unref(context);
}

TEST(WebExtensionTest, ACacheThatCannotHoldItIsAnError) {
  TempDir dir;
  dir.write("cache", "a file, not a folder");
  auto folder = install_web_extension(dir.path() / "cache");
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().empty());
}

}  // namespace
}  // namespace quirel
