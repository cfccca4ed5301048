// Posting work to the thread that runs the GTK loop. Work always waits its
// turn, from the main thread too, so everything posted runs in the order it
// was posted: an answer never overtakes the events emitted before it.
#pragma once

#include <functional>

namespace quirel {

void run_on_main_thread(std::function<void()> work);

}  // namespace quirel
