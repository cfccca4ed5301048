// The native host's life: start-up, the run loop and shut-down.
#pragma once

namespace quirel {

// Starts the application and returns only when its event loop has ended.
int run(int argc, char** argv);

}  // namespace quirel
