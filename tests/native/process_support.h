#pragma once

#include <sys/types.h>
#include <fstream>
#include <string>

namespace quirel::testing {

// A process that is gone or a zombie nobody has reaped yet.
inline bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto state = line.substr(line.rfind(')') + 2, 1);
  return state == "Z" || state == "X";
}

}  // namespace quirel::testing
