/*
 * Translates memories and their index to and from JSON and maps kinds to their names. The to_json
 * functions write the shapes that the JsonReader specialisations read back, so a key changed on
 * one side must change on the other. The name functions serve both directions, index_entry_of
 * derives the index's summary of a memory, and more_important is the shared ranking rule for
 * sorting.
 */
#include "ai/memory/types.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>

#include "framework/record_json.h"
#include "framework/utf8.h"

namespace quirel {

namespace {

// An access count: the shared readers have no signed 32-bit integer.
struct I32 {
  int32_t value = 0;
};

// Widening 0.8f directly would put 0.800000011920929 in the file. The shortest text that
// identifies the float is "0.8", and parsing that as a double gives a number written as 0.8.
// Reading it back and narrowing it yields the same float.
double shortest_float(float value) {
  char buffer[32];
  // std::to_chars writes no terminator, but strtod needs one; a float's shortest text is well
  // under 32 characters, so there is room for it.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

// An absent text is written as null, so the key still appears in the file.
OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

}  // namespace

// Any JSON number will do, so an importance written as 1 is read as 1.0.
Mismatch JsonReader<F32Field>::read(const Json& value, F32Field& out) {
  if (!value.is_number()) return invalid_type(value, "f32");
  out.value = static_cast<float>(value.get<double>());
  return std::nullopt;
}

template <>
struct JsonReader<I32> {
  static Mismatch read(const Json& value, I32& out) {
    int64_t number = 0;
    // The unsigned case comes first because is_number_integer is also true for unsigned numbers,
    // and one above the signed 64-bit range would change its value on conversion. 2147483647 is
    // accepted, 2147483648 is refused, and 1.0 is a type error because it is a floating-point
    // number.
    if (value.is_number_unsigned()) {
      auto unsigned_number = value.get<uint64_t>();
      if (unsigned_number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return fmt::format("invalid value: integer `{}`, expected i32", unsigned_number);
      }
      number = static_cast<int64_t>(unsigned_number);
    } else if (value.is_number_integer()) {
      number = value.get<int64_t>();
      if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
        return fmt::format("invalid value: integer `{}`, expected i32", number);
      }
    } else {
      return invalid_type(value, "i32");
    }
    // Both branches have checked the range, so the narrowing loses nothing.
    out.value = static_cast<int32_t>(number);
    return std::nullopt;
  }
};

// These names are folder names as well as JSON values. Changing one would cut the store off from
// files already written under the old name.
std::string_view memory_type_text(MemoryType type) {
  switch (type) {
    case MemoryType::Core:
      return "core";
    case MemoryType::Episodic:
      return "episodic";
    case MemoryType::Procedural:
      return "procedural";
    case MemoryType::Semantic:
      return "semantic";
  }
  return "episodic";
}

// Searches by way of memory_type_text, so the names are spelled in one place. The match is exact,
// including case.
std::optional<MemoryType> memory_type_named(std::string_view text) {
  for (MemoryType type : kMemoryTypes) {
    if (memory_type_text(type) == text) return type;
  }
  return std::nullopt;
}

// The lenient variant, used for the model's answer: "Core" and "CORE" both give Core. The error
// quotes the text as it came.
Result<MemoryType> memory_type_from_str(std::string_view text) {
  if (auto type = memory_type_named(lower_case(text))) return *type;
  return fail("Invalid memory type: " + std::string(text));
}

IndexEntry index_entry_of(const Memory& memory) {
  return IndexEntry{std::string(memory_type_text(memory.memory_type)), memory.importance,
                    memory.metadata.workspace_path, memory.metadata.tags};
}

// Ranks NaN below every number and equal to itself: (0.1, NaN) is true, (NaN, 0.1) and (NaN, NaN)
// are false. With plain > a NaN would tie with every number, which breaks the ordering
// std::stable_sort requires.
bool more_important(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  return a > b;
}

OrderedJson to_json(const Memory& memory) {
  OrderedJson metadata{{"tags", memory.metadata.tags},
                       {"source", memory.metadata.source},
                       {"workspace_path", optional_text(memory.metadata.workspace_path)}};
  return OrderedJson{{"id", memory.id},
                     {"content", memory.content},
                     {"memory_type", memory_type_text(memory.memory_type)},
                     {"importance", shortest_float(memory.importance)},
                     {"metadata", std::move(metadata)},
                     {"created_at", memory.created_at},
                     {"accessed_at", memory.accessed_at},
                     {"access_count", memory.access_count}};
}

OrderedJson to_json(const MemoryIndex& index) {
  // Starts as an object so that an empty index is written as {} and not as null.
  OrderedJson memories = OrderedJson::object();
  for (const auto& [id, entry] : index.memories) {
    memories[id] = OrderedJson{{"type", entry.type},
                               {"importance", shortest_float(entry.importance)},
                               {"workspace", optional_text(entry.workspace)},
                               {"tags", entry.tags}};
  }
  return OrderedJson{{"version", index.version}, {"memories", std::move(memories)}};
}

// Strict, unlike memory_type_from_str: "Core" in a file is a mismatch.
Mismatch JsonReader<MemoryType>::read(const Json& value, MemoryType& out) {
  if (!value.is_string()) return invalid_type(value, "variant identifier");
  auto type = memory_type_named(value.get<std::string>());
  if (!type) {
    return fmt::format("unknown variant `{}`, expected one of `core`, `episodic`, `procedural`, `semantic`",
                       value.get<std::string>());
  }
  out = *type;
  return std::nullopt;
}

Mismatch JsonReader<MemoryMetadata>::read(const Json& value, MemoryMetadata& out) {
  return FieldReader(value, "struct MemoryMetadata")
      .required("tags", out.tags)
      .required("source", out.source)
      .with_default("workspace_path", out.workspace_path)
      .result();
}

Mismatch JsonReader<Memory>::read(const Json& value, Memory& out) {
  // Importance and count go through wrapper types whose readers check and narrow the numbers.
  F32Field importance;
  I32 access_count;
  auto mismatch = FieldReader(value, "struct Memory")
                      .required("id", out.id)
                      .required("content", out.content)
                      .required("memory_type", out.memory_type)
                      .required("importance", importance)
                      .required("metadata", out.metadata)
                      .required("created_at", out.created_at)
                      .required("accessed_at", out.accessed_at)
                      .required("access_count", access_count)
                      .result();
  // Copied even after a mismatch, so `out` may be only partly filled; its content counts only when
  // no mismatch is returned.
  out.importance = importance.value;
  out.access_count = access_count.value;
  return mismatch;
}

// The kind is read as plain text, so an unknown name is not refused here.
Mismatch JsonReader<IndexEntry>::read(const Json& value, IndexEntry& out) {
  F32Field importance;
  auto mismatch = FieldReader(value, "struct IndexEntry")
                      .required("type", out.type)
                      .required("importance", importance)
                      .with_default("workspace", out.workspace)
                      .required("tags", out.tags)
                      .result();
  out.importance = importance.value;
  return mismatch;
}

Mismatch JsonReader<MemoryIndex>::read(const Json& value, MemoryIndex& out) {
  Json memories;
  auto mismatch = FieldReader(value, "struct MemoryIndex")
                      .required("version", out.version)
                      .required("memories", memories)
                      .result();
  // Without this return a missing map would be read as a second problem and hide the first
  // message.
  if (mismatch) return mismatch;
  return read_json_map(memories, out.memories);
}

}  // namespace quirel
