// The window's size, position and maximised state, kept between runs in a
// small JSON file.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>

namespace quirel {

// Applies the saved state (if any) to a window that is not shown yet.
void restore_window_state(GtkWindow* window, const std::filesystem::path& file);
// Records the window's current state; call before the window is destroyed.
void save_window_state(GtkWindow* window, const std::filesystem::path& file);

}  // namespace quirel
