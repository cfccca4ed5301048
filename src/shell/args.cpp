/*
 * Looks up command arguments and words the errors that the templates in the header store when a
 * read fails.
 */
#include "shell/args.h"

#include <fmt/format.h>

namespace quirel {

Args Args::bytes_payload(std::string command) {
  // The empty object makes each lookup miss, and bytes_ then selects the bytes wording.
  Args args(std::move(command), Json::object());
  args.bytes_ = true;
  return args;
}

const Json* Args::lookup(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto found = object_.find(key);
  // Points into object_, so it is valid only while this Args keeps its object.
  return found == object_.end() ? nullptr : &*found;
}

std::string Args::missing_required(std::string_view key) const {
  if (bytes_) return bytes_instead_of_object(key);
  return fmt::format("command {} missing required key {}", command_, key);
}

std::string Args::bytes_instead_of_object(std::string_view key) const {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key);
}

std::string Args::invalid_args(std::string_view key, const std::string& mismatch) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, mismatch);
}

}  // namespace quirel
