// Native file and message dialogs. Every call may be made from any thread
// except the main one (it blocks until the user answers); without a window
// every dialog answers as if cancelled.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quirel {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct OpenDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool directory = false;        // choose folders only
  bool file_or_directory = false;  // a file, or the folder shown (the open panel)
  bool multiple = false;
};

struct SaveDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  // Labels of the buttons; the answer is the index of the one chosen, or
  // nothing when the dialog was closed.
  std::vector<std::string> buttons{"OK"};
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen paths; empty when cancelled.
  virtual std::vector<std::string> open(const OpenDialogOptions& options) = 0;
  virtual std::optional<std::string> save(const SaveDialogOptions& options) = 0;
  virtual std::optional<size_t> message(const MessageDialogOptions& options) = 0;
};

// Answers every dialog as cancelled: for headless runs.
class CancelledDialogs final : public Dialogs {
 public:
  std::vector<std::string> open(const OpenDialogOptions&) override { return {}; }
  std::optional<std::string> save(const SaveDialogOptions&) override { return std::nullopt; }
  std::optional<size_t> message(const MessageDialogOptions&) override { return std::nullopt; }
};

}  // namespace quirel
