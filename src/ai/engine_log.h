// The engine's entries in the application's debug log, all of level
// "info". The debug log belongs to the shell, a layer above this module, so
// the command layer hands in a sink that writes to it.
#pragma once

#include <functional>
#include <string>

namespace quirel {

// (module, message), for example ("ai:distill", "starting auto-distill (50 messages)").
using EngineLog = std::function<void(std::string module, std::string message)>;

}  // namespace quirel
