// Native dialogs on GTK. Called from worker threads: each call shows its
// dialog on the main thread without a nested loop and waits for the answer.
// With QUIREL_TEST_DIALOG_ANSWERS naming a file, dialogs are answered from
// it instead, one JSON line per dialog (a path, a list of paths, a button
// index, or null for cancel); tests use it because WebDriver cannot reach
// native dialogs.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <mutex>
#include <optional>

#include "framework/dialogs.h"
#include "framework/json.h"

namespace quirel {

class GtkDialogs final : public Dialogs {
 public:
  GtkDialogs();
  // On the main thread only: the window the dialogs belong to, null once it
  // has gone.
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  std::vector<std::string> open(const OpenDialogOptions& options) override;
  std::optional<std::string> save(const SaveDialogOptions& options) override;
  std::optional<size_t> message(const MessageDialogOptions& options) override;

 private:
  std::optional<Json> next_test_answer();

  GtkWindow* parent_ = nullptr;  // read and written on the main thread only
  bool scripted_ = false;
  std::mutex scripted_mutex_;
  std::deque<Json> scripted_answers_;
};

}  // namespace quirel
