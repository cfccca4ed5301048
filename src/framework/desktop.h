// Handing an address to the user's own programs (browser, mail program,
// file manager), the way the desktop's "open" does. Not waited for; a
// failure to start is ignored.
#pragma once

#include <string>

namespace quirel {

void open_with_default_program(const std::string& uri);

}  // namespace quirel
