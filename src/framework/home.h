// The user's home folder, as the environment variable HOME names it. The
// one place that reads HOME.
#pragma once

#include <optional>
#include <string>

namespace quirel {

// HOME as set, whatever its bytes (possibly empty); nothing when unset. For
// the places the guards protect, which exist even under a home whose name
// is no valid text.
std::optional<std::string> home_variable();

// HOME when it is set and valid UTF-8 (possibly empty); nothing otherwise:
// the home that the data folder, the shell's start-up files and the SSH key
// are found under.
std::optional<std::string> home_from_environment();

}  // namespace quirel
