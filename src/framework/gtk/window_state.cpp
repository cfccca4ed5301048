/*
 * Carries the window's size, position and maximized flag through a JSON object, where an empty
 * path turns both directions off and a failed read or write goes unreported.
 */
#include "framework/gtk/window_state.h"

#include "framework/files.h"
#include "framework/json.h"

namespace quirel {

void restore_window_state(GtkWindow* window, const std::filesystem::path& file) {
  if (file.empty()) return;
  auto text = read_whole_file(file);
  if (!text) return;
  auto state = parse_json(*text);
  if (!state || !state->is_object()) return;
  int width = state->value("width", 0);
  int height = state->value("height", 0);
  // Zero stands for a missing member, so a state lacking either dimension leaves the default size
  // alone.
  if (width > 0 && height > 0) gtk_window_set_default_size(window, width, height);
  // Zero and negative coordinates are valid positions, so presence is tested here rather than the
  // value.
  if (state->contains("x") && state->contains("y")) gtk_window_move(window, state->value("x", 0), state->value("y", 0));
  if (state->value("maximized", false)) gtk_window_maximize(window);
}

void save_window_state(GtkWindow* window, const std::filesystem::path& file) {
  if (file.empty()) return;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  Json state = {{"width", width}, {"height", height}, {"x", x}, {"y", y},
                {"maximized", static_cast<bool>(gtk_window_is_maximized(window))}};
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  (void)write_file_atomic(file, dump_pretty(state));
}

}  // namespace quirel
