// The arguments of one command call, read by key in the order the command
// declares them. The first argument that cannot be read fails the call with
// its error text; reads after it answer default values and are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/json_read.h"

namespace quirel {

class Args {
 public:
  Args(std::string command, Json object) : command_(std::move(command)), object_(std::move(object)) {}
  // A call that carried raw bytes instead of an argument object.
  static Args bytes_payload(std::string command);

  template <class T>
  T get(std::string_view key) {
    T out{};
    if (error_) return out;
    const Json* value = lookup(key);
    if (!value) {
      error_ = missing_required(key);
      return out;
    }
    if (auto mismatch = JsonReader<T>::read(*value, out)) error_ = invalid_args(key, *mismatch);
    return out;
  }

  template <class T>
  std::optional<T> optional(std::string_view key) {
    if (error_) return std::nullopt;
    const Json* value = lookup(key);
    if (!value || value->is_null()) {
      if (bytes_) error_ = bytes_instead_of_object(key);
      return std::nullopt;
    }
    T out{};
    if (auto mismatch = JsonReader<T>::read(*value, out)) {
      error_ = invalid_args(key, *mismatch);
      return std::nullopt;
    }
    return out;
  }

  bool failed() const { return error_.has_value(); }
  Error error() const { return Error{error_.value_or("")}; }
  const std::string& command() const { return command_; }

 private:
  const Json* lookup(std::string_view key) const;
  std::string missing_required(std::string_view key) const;
  std::string bytes_instead_of_object(std::string_view key) const;
  std::string invalid_args(std::string_view key, const std::string& mismatch) const;

  std::string command_;
  Json object_;
  bool bytes_ = false;
  std::optional<std::string> error_;
};

}  // namespace quirel
