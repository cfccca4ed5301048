// Typed reading of JSON values with the reader's own mismatch texts
// ("invalid type: integer `5`, expected a string"). A reader answers nothing
// on success and the description of the mismatch otherwise. Records add
// their own specialisation of JsonReader beside their type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"

namespace quirel {

using Mismatch = std::optional<std::string>;
using Bytes = std::vector<uint8_t>;

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"a\"", "sequence", "map".
std::string describe_json_value(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string missing_field(std::string_view field);

template <class T>
struct JsonReader;

template <>
struct JsonReader<std::string> {
  static Mismatch read(const Json& value, std::string& out);
};
template <>
struct JsonReader<bool> {
  static Mismatch read(const Json& value, bool& out);
};
template <>
struct JsonReader<uint8_t> {
  static Mismatch read(const Json& value, uint8_t& out);
};
template <>
struct JsonReader<uint16_t> {
  static Mismatch read(const Json& value, uint16_t& out);
};
template <>
struct JsonReader<uint32_t> {
  static Mismatch read(const Json& value, uint32_t& out);
};
template <>
struct JsonReader<uint64_t> {
  static Mismatch read(const Json& value, uint64_t& out);
};
template <>
struct JsonReader<int64_t> {
  static Mismatch read(const Json& value, int64_t& out);
};
template <>
struct JsonReader<double> {
  static Mismatch read(const Json& value, double& out);
};
template <>
struct JsonReader<Json> {
  static Mismatch read(const Json& value, Json& out) {
    out = value;
    return std::nullopt;
  }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static Mismatch read(const Json& value, std::vector<T>& out) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    out.clear();
    out.reserve(value.size());
    for (const auto& element : value) {
      T item{};
      if (auto mismatch = JsonReader<T>::read(element, item)) return mismatch;
      out.push_back(std::move(item));
    }
    return std::nullopt;
  }
};

// Missing and null both read as absent.
template <class T>
struct JsonReader<std::optional<T>> {
  static Mismatch read(const Json& value, std::optional<T>& out) {
    if (value.is_null()) {
      out.reset();
      return std::nullopt;
    }
    T item{};
    if (auto mismatch = JsonReader<T>::read(value, item)) return mismatch;
    out = std::move(item);
    return std::nullopt;
  }
};

// Reads the fields of one record in order; the first mismatch wins.
// Missing optional fields and fields with defaults keep the value in `out`.
class FieldReader {
 public:
  FieldReader(const Json& object, std::string_view expected_record);

  template <class T>
  FieldReader& required(std::string_view key, T& out) {
    if (mismatch_) return *this;
    auto field = object_.find(key);
    if (field == object_.end()) {
      mismatch_ = missing_field(key);
      return *this;
    }
    mismatch_ = JsonReader<T>::read(*field, out);
    return *this;
  }

  // Missing or null keeps the value already in `out`.
  template <class T>
  FieldReader& with_default(std::string_view key, T& out) {
    if (mismatch_) return *this;
    auto field = object_.find(key);
    if (field == object_.end() || field->is_null()) return *this;
    mismatch_ = JsonReader<T>::read(*field, out);
    return *this;
  }

  // Missing keeps the value in `out`; a key that is present must hold its
  // type, null included.
  template <class T>
  FieldReader& if_present(std::string_view key, T& out) {
    if (mismatch_) return *this;
    auto field = object_.find(key);
    if (field != object_.end()) mismatch_ = JsonReader<T>::read(*field, out);
    return *this;
  }

  Mismatch result() const { return mismatch_; }

 private:
  const Json& object_;
  Mismatch mismatch_;
};

// Reads a whole value; the error is the mismatch description.
template <class T>
Result<T> read_json_as(const Json& value) {
  T out{};
  if (auto mismatch = JsonReader<T>::read(value, out)) return fail(*mismatch);
  return out;
}

}  // namespace quirel
