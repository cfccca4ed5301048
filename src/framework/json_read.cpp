/*
 * Turns JSON values into C++ values and words each refusal as a text. The scalar readers test the
 * stored type before calling get, so a wrong type becomes a returned description instead of a
 * library exception, and `out` is assigned only on success. Integers are also checked against the
 * range of their target.
 */
#include "framework/json_read.h"

#include <fmt/format.h>

#include <limits>

namespace quirel {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      // Dumping adds the quotes and escapes quotes and control characters inside the text.
      return fmt::format("string {}", dump_compact(value));
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    default:
      return "map";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }

Mismatch JsonReader<std::string>::read(const Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

Mismatch JsonReader<bool>::read(const Json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

namespace {
template <class T>
Mismatch read_unsigned(const Json& value, T& out, std::string_view name) {
  // Parsed text stores 5 as unsigned, but a value built from a C++ int stores it as signed, so
  // both forms are accepted.
  bool non_negative = value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
  if (non_negative) {
    auto number = value.get<uint64_t>();
    // Compared at 64 bits before narrowing: 300 read as u8 is refused here, where the cast alone
    // would give 44.
    if (number > std::numeric_limits<T>::max()) {
      return fmt::format("invalid value: integer `{}`, expected {}", number, name);
    }
    out = static_cast<T>(number);
    return std::nullopt;
  }
  // Only negative integers get this far; they have the right type but a value out of range.
  if (value.is_number_integer()) {
    return fmt::format("invalid value: integer `{}`, expected {}", value.get<int64_t>(), name);
  }
  return invalid_type(value, name);
}
}  // namespace

Mismatch JsonReader<uint8_t>::read(const Json& value, uint8_t& out) { return read_unsigned(value, out, "u8"); }
Mismatch JsonReader<uint16_t>::read(const Json& value, uint16_t& out) { return read_unsigned(value, out, "u16"); }
Mismatch JsonReader<uint32_t>::read(const Json& value, uint32_t& out) { return read_unsigned(value, out, "u32"); }
Mismatch JsonReader<uint64_t>::read(const Json& value, uint64_t& out) { return read_unsigned(value, out, "u64"); }

Mismatch JsonReader<int64_t>::read(const Json& value, int64_t& out) {
  // is_number_integer also holds for unsigned values, so they are excluded here and go through the
  // range check below; 9223372036854775808 would otherwise turn negative.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<int64_t>();
    return std::nullopt;
  }
  if (value.is_number_unsigned()) {
    auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return fmt::format("invalid value: integer `{}`, expected i64", number);
    }
    out = static_cast<int64_t>(number);
    return std::nullopt;
  }
  return invalid_type(value, "i64");
}

Mismatch JsonReader<double>::read(const Json& value, double& out) {
  // Integers are accepted too; those beyond 2^53 may lose precision.
  if (!value.is_number()) return invalid_type(value, "f64");
  out = value.get<double>();
  return std::nullopt;
}

FieldReader::FieldReader(const Json& object, std::string_view expected_record) : object_(object) {
  // A mismatch set here makes the later field calls return before they look anything up. Only a
  // reference is kept, so the object must outlive the reader.
  if (!object.is_object()) mismatch_ = invalid_type(object, expected_record);
}

}  // namespace quirel
