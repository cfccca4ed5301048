// Reading the records the host keeps in files and the answers of services,
// which refuse a key given twice ("duplicate field `api_url`") instead of
// keeping the last one.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "framework/files.h"
#include "framework/json.h"
#include "framework/json_read.h"
#include "framework/result.h"

namespace quirel {

// The whole text must be one JSON value in which no object repeats a key.
Result<Json> parse_record_json(std::string_view text);

// One record of type T from its JSON text.
template <class T>
Result<T> parse_record(std::string_view text) {
  auto json = parse_record_json(text);
  if (!json) return std::move(json).take_error();
  return read_json_as<T>(*json);
}

// One record of type T from a file; the error is the system's or the
// reader's text.
template <class T>
Result<T> read_record_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::move(text).take_error();
  return parse_record<T>(*text);
}

// An object read as a map from its keys to values of one type.
template <class T>
Mismatch read_json_map(const Json& value, std::map<std::string, T>& out) {
  if (!value.is_object()) return invalid_type(value, "a map");
  out.clear();
  for (const auto& [key, element] : value.items()) {
    T item{};
    if (auto mismatch = JsonReader<T>::read(element, item)) return mismatch;
    out.emplace(key, std::move(item));
  }
  return std::nullopt;
}

}  // namespace quirel
