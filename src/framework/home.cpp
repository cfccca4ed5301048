/*
 * Copies HOME out of the environment as a string of its own, keeping an unset variable apart from
 * an empty one.
 */
#include "framework/home.h"

#include <cstdlib>

#include "framework/utf8.h"

namespace quirel {

std::optional<std::string> home_variable() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return std::string(home);
}

std::optional<std::string> home_from_environment() {
  auto home = home_variable();
  if (!home || !is_valid_utf8(*home)) return std::nullopt;
  return home;
}

}  // namespace quirel
