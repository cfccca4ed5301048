// Posting work to the thread that runs the GTK loop. Work posted from the
// main thread itself runs at once; from other threads it runs in order.
#pragma once

#include <functional>

namespace quirel {

void run_on_main_thread(std::function<void()> work);

// Always queued, even from the main thread: runs after the current handler.
void queue_on_main_thread(std::function<void()> work);

}  // namespace quirel
