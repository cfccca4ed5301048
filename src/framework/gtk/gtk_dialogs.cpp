/*
 * Shows file choosers and message boxes and blocks the caller until the user has answered. Each
 * public method gives show_and_wait one function that builds the dialog and one that reads its
 * response; both run on the main thread, and a promise carries the result back. Callers must
 * therefore be on another thread, since the main loop has to keep running while they wait. When
 * scripted answers are switched on, the methods take the next one from a queue and no window
 * opens.
 */
#include "framework/gtk/gtk_dialogs.h"

#include <cstdlib>
#include <future>
#include <sstream>

#include "framework/files.h"
#include "framework/gtk/main_thread.h"

namespace quirel {

namespace {

// Positive, so it cannot collide with GTK's predefined response ids, which are negative.
constexpr int kOpenThisFolder = 1;

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // "pdf" becomes the pattern "*.pdf", while a lone "*" stays as it is and matches every name.
      gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : ("*." + extension).c_str());
    }
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// An existing folder is simply shown. Otherwise, saving to /home/x/notes.md shows /home/x and
// fills in notes.md as the name, and opening selects that file.
void preset_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool saving) {
  if (!path || path->empty()) return;
  if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path->c_str());
  } else if (saving) {
    gchar* folder = g_path_get_dirname(path->c_str());
    gchar* name = g_path_get_basename(path->c_str());
    // With the folder missing, the suggested name is still filled in and the chooser keeps its own
    // starting folder.
    if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(folder);
    g_free(name);
  } else {
    gtk_file_chooser_set_filename(chooser, path->c_str());
  }
}

// Shows the dialog that `make` builds for the window in `parent` on the main
// thread; `read` turns the response into the answer. The window is read
// there, as it may have gone since the call: without one, and when the window
// goes while the dialog is open, the answer is `cancelled`.
template <class T>
T show_and_wait(GtkWindow* const* parent, T cancelled, std::function<GtkWidget*(GtkWindow*)> make,
                std::function<T(GtkWidget*, int)> read) {
  // Held jointly by the task and the dialog's context, as the answer usually comes long after the
  // task has returned.
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  run_on_main_thread([parent, cancelled, make = std::move(make), read = std::move(read), promise] {
    if (!*parent) {
      promise->set_value(cancelled);
      return;
    }
    GtkWidget* dialog = make(*parent);
    struct Context {
      std::function<T(GtkWidget*, int)> read;
      std::shared_ptr<std::promise<T>> promise;
      T cancelled;
      bool answered = false;
    };
    // Lives as long as the "destroy" connection below, whose clean-up function deletes it.
    auto* context = new Context{read, promise, cancelled};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkWidget* widget, int response, gpointer data) {
                       auto* ctx = static_cast<Context*>(data);
                       // Marked before the dialog is destroyed, because that runs the "destroy"
                       // handler, and setting a promise a second time throws.
                       ctx->answered = true;
                       // The answer has to be read while the widget still exists, so this comes
                       // before the destroy call.
                       ctx->promise->set_value(ctx->read(widget, response));
                       gtk_widget_destroy(widget);
                     }),
                     context);
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                            auto* ctx = static_cast<Context*>(data);
                            // Reached when the dialog goes without a response, for example along
                            // with its parent; without it the caller would wait forever.
                            if (!ctx->answered) ctx->promise->set_value(ctx->cancelled);
                            ctx->answered = true;
                          }),
                          context, [](gpointer data, GClosure*) { delete static_cast<Context*>(data); },
                          GConnectFlags(0));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Makes the loss of the window end the dialog too, which releases the waiting caller through
    // the "destroy" handler.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show_all(dialog);
  });
  return answer.get();
}

// The list and its strings belong to the caller, so each string is freed once copied, then the
// list itself.
std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

}  // namespace

// Reads one JSON value per line, in the order the dialogs will ask for them. Blank lines and lines
// that do not parse take no place in the queue.
GtkDialogs::GtkDialogs() {
  const char* answers_file = std::getenv("QUIREL_TEST_DIALOG_ANSWERS");
  if (!answers_file || !*answers_file) return;
  // Set before the file is read: if reading fails, the queue stays empty and every dialog answers
  // as cancelled instead of opening.
  scripted_ = true;
  auto text = read_whole_file(answers_file);
  if (!text) return;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (auto value = parse_json(line)) scripted_answers_.push_back(std::move(*value));
  }
}

// Never returns an empty optional, which is why the callers dereference it unchecked. An exhausted
// queue gives JSON null, which each of them treats as a cancelled dialog. The lock lets several
// threads ask at once.
std::optional<Json> GtkDialogs::next_test_answer() {
  std::lock_guard lock(scripted_mutex_);
  if (scripted_answers_.empty()) return Json(nullptr);
  Json answer = std::move(scripted_answers_.front());
  scripted_answers_.pop_front();
  return answer;
}

std::vector<std::string> GtkDialogs::open(const OpenDialogOptions& options) {
  if (scripted_) {
    auto answer = *next_test_answer();
    // A string stands for one chosen path and an array for several; anything else, null included,
    // yields no paths.
    if (answer.is_string()) return {answer.get<std::string>()};
    std::vector<std::string> paths;
    if (answer.is_array()) {
      for (const auto& path : answer) {
        if (path.is_string()) paths.push_back(path);
      }
    }
    return paths;
  }
  return show_and_wait<std::vector<std::string>>(
      &parent_, {},
      [options](GtkWindow* parent) {
        auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkWidget* dialog = gtk_file_chooser_dialog_new(options.title.empty() ? "Open" : options.title.c_str(), parent,
                                                        action, "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
        // A GTK chooser picks either files or folders, so this extra button offers the folder on
        // display as an answer in a file chooser.
        if (options.file_or_directory) gtk_dialog_add_button(GTK_DIALOG(dialog), "Open This _Folder", kOpenThisFolder);
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Open", GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, options.multiple);
        add_filters(chooser, options.filters);
        preset_path(chooser, options.default_path, false);
        return dialog;
      },
      [](GtkWidget* dialog, int response) {
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        if (response == GTK_RESPONSE_ACCEPT) return chosen_files(chooser);
        if (response == kOpenThisFolder) {
          // The folder being shown, whatever is selected in it; null when there is none, which
          // gives an empty answer.
          gchar* folder = gtk_file_chooser_get_current_folder(chooser);
          std::vector<std::string> paths;
          if (folder) paths.emplace_back(folder);
          g_free(folder);
          return paths;
        }
        // Cancel and closing the window both end here, so an empty list means nothing was chosen.
        return std::vector<std::string>{};
      });
}

std::optional<std::string> GtkDialogs::save(const SaveDialogOptions& options) {
  if (scripted_) {
    auto answer = *next_test_answer();
    if (answer.is_string()) return answer.get<std::string>();
    return std::nullopt;
  }
  return show_and_wait<std::optional<std::string>>(
      &parent_, std::nullopt,
      [options](GtkWindow* parent) {
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(options.title.empty() ? "Save" : options.title.c_str(), parent,
                                        GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL, "_Save",
                                        GTK_RESPONSE_ACCEPT, nullptr);
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        // GTK asks about replacing an existing file before it delivers the accept response, so a
        // returned path has already been confirmed.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        add_filters(chooser, options.filters);
        preset_path(chooser, options.default_path, true);
        return dialog;
      },
      [](GtkWidget* dialog, int response) -> std::optional<std::string> {
        if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
        auto paths = chosen_files(GTK_FILE_CHOOSER(dialog));
        if (paths.empty()) return std::nullopt;
        return paths.front();
      });
}

std::optional<size_t> GtkDialogs::message(const MessageDialogOptions& options) {
  if (scripted_) {
    auto answer = *next_test_answer();
    // A negative or non-numeric answer counts as dismissing the message.
    if (answer.is_number_unsigned()) return answer.get<size_t>();
    return std::nullopt;
  }
  return show_and_wait<std::optional<size_t>>(
      &parent_, std::nullopt,
      [options](GtkWindow* parent) {
        auto type = options.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                    : options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                           : GTK_MESSAGE_INFO;
        // The text goes in as an argument to "%s", so a percent sign in it is not taken for a
        // format.
        GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                                   options.message.c_str());
        if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
        for (size_t i = 0; i < options.buttons.size(); ++i) {
          // The button's index is its response id: with "Save" and "Discard", choosing "Discard"
          // responds 1 and the caller gets 1.
          gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[i].c_str(), static_cast<int>(i));
        }
        return dialog;
      },
      [](GtkWidget*, int response) -> std::optional<size_t> {
        // Closing the window without a button gives one of GTK's negative ids, which must not be
        // cast to an unsigned index.
        if (response < 0) return std::nullopt;
        return static_cast<size_t>(response);
      });
}

}  // namespace quirel
