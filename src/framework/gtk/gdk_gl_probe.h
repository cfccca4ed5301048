// GDK opens the system's GL driver as the display opens, to choose the
// window's visual; with a software driver that loads LLVM, about 70 ms before
// the window. While WebKit's DMA-BUF renderer is off, nothing in the window
// draws with GL, so GDK can be asked to skip it.
#pragma once

namespace quirel {

// Asks GDK to skip its GL set-up, unless the user set GDK_GL or WebKit's
// DMA-BUF renderer is on; answers whether it did. Call first in main, before
// any thread starts: it sets the process environment.
bool skip_gdk_gl_probe();

// Takes the request back once GTK is up, so that no child process inherits it.
void end_gdk_gl_probe_skip();

}  // namespace quirel
