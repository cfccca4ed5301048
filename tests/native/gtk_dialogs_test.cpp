// Needs a display: scripts/native.sh runs the suite on a virtual one.
#include "framework/gtk/gtk_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quirel {
namespace {

using namespace std::chrono_literals;

// GTK lists every toplevel of the process, so a dialog is found even when its parent window has
// gone. One that exists but is hidden does not count.
bool a_dialog_is_shown() {
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) shown = true;
  }
  // The list belongs to the caller but the windows in it do not, so only the links are freed.
  g_list_free(windows);
  return shown;
}

// Turns the main loop by hand on the test's thread, where the dialogs are shown. The iteration
// does not block, so the limit is checked about once a millisecond even when no event comes. The
// condition is asked before the clock, so one that already holds succeeds whatever the limit.
template <class Done>
bool iterate_until(Done done, std::chrono::milliseconds limit = 3000ms) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class GtkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_unsetenv("QUIREL_TEST_DIALOG_ANSWERS");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run the suite with scripts/native.sh";
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // Held past its destruction, so that a dialog built on the stale pointer
    // shows up rather than crashing the test.
    g_object_ref_sink(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    dialogs_.set_parent(window_);
  }
  void TearDown() override {
    if (window_) g_object_unref(window_);
  }

  // What the application does when its window is destroyed.
  void destroy_window() {
    gtk_widget_destroy(GTK_WIDGET(window_));
    dialogs_.set_parent(nullptr);
  }

  // The question blocks its thread until it is answered, so it needs a worker while the test's own
  // thread turns the main loop.
  std::future<std::optional<size_t>> ask_from_a_worker() {
    return std::async(std::launch::async, [this] { return dialogs_.message({"Title", "Question?"}); });
  }

  static bool ready(std::future<std::optional<size_t>>& answer) { return answer.wait_for(0ms) == std::future_status::ready; }

  GtkDialogs dialogs_;
  GtkWindow* window_ = nullptr;
};

TEST_F(GtkDialogsTest, AWindowGoneBeforeTheDialogsTurnShowsNoDialogAndAnswersCancelled) {
  auto answer = ask_from_a_worker();
  std::this_thread::sleep_for(100ms);  // the worker has posted its dialog and waits
  // The main loop has not turned since the question was posted, so the dialog is still queued when
  // its window goes.
  destroy_window();
  // Stops at either outcome, so a dialog that wrongly appears fails the next check at once.
  ASSERT_TRUE(iterate_until([&] { return ready(answer) || a_dialog_is_shown(); }));
  EXPECT_FALSE(a_dialog_is_shown());
  ASSERT_TRUE(ready(answer));
  EXPECT_EQ(answer.get(), std::nullopt);
}

TEST_F(GtkDialogsTest, AWindowGoneWhileItsDialogIsOpenEndsTheDialogAsCancelled) {
  auto answer = ask_from_a_worker();
  ASSERT_TRUE(iterate_until(a_dialog_is_shown));
  destroy_window();
  ASSERT_TRUE(iterate_until([&] { return ready(answer); })) << "the worker still waits for a dialog that has gone";
  EXPECT_EQ(answer.get(), std::nullopt);
  EXPECT_FALSE(a_dialog_is_shown());
}

}  // namespace
}  // namespace quirel
