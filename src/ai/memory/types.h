// The records of the long-term memory store: a memory, its kind and
// metadata, and the index entries kept of it. Their JSON forms keep the
// declaration order of the fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"
#include "framework/json_read.h"
#include "framework/result.h"

namespace quirel {

enum class MemoryType { Core, Episodic, Procedural, Semantic };

// In the store's order; also the order of the kind folders.
inline constexpr MemoryType kMemoryTypes[] = {MemoryType::Core, MemoryType::Episodic, MemoryType::Procedural,
                                              MemoryType::Semantic};

// "core", "episodic", "procedural", "semantic": the JSON form, the folder
// name and the index's type text.
std::string_view memory_type_text(MemoryType type);
std::optional<MemoryType> memory_type_named(std::string_view text);

// For kinds written by a model: the whole text lower-cased (no trimming)
// must name a kind. Error: "Invalid memory type: {text as given}".
Result<MemoryType> memory_type_from_str(std::string_view text);

struct MemoryMetadata {
  std::vector<std::string> tags;
  std::string source;  // "auto_distill", "auto-decay", "ai_assistant"
  std::optional<std::string> workspace_path;
};

struct Memory {
  std::string id;  // empty asks the store to assign one
  std::string content;
  MemoryType memory_type = MemoryType::Episodic;
  float importance = 0;  // 0..1 as its creators make it; the store never clamps
  MemoryMetadata metadata;
  int64_t created_at = 0;  // Unix seconds
  int64_t accessed_at = 0;
  int32_t access_count = 0;
};

struct IndexEntry {
  std::string type;  // the memory's kind text
  float importance = 0;
  std::optional<std::string> workspace;
  std::vector<std::string> tags;
};

struct MemoryIndex {
  uint32_t version = 1;
  std::map<std::string, IndexEntry> memories;  // by memory id
};

IndexEntry index_entry_of(const Memory& memory);

// The order of "most important first": importances that do not compare
// (NaN) come after all others.
bool more_important(float a, float b);

// Importances are written in the shortest decimal form that reads back as
// the same 32-bit float (0.3, not 0.30000001192092896).
OrderedJson to_json(const Memory& memory);
OrderedJson to_json(const MemoryIndex& index);

// A 32-bit float field: any JSON number, narrowed.
struct F32Field {
  float value = 0;
};

template <>
struct JsonReader<F32Field> {
  static Mismatch read(const Json& value, F32Field& out);
};
template <>
struct JsonReader<MemoryType> {
  static Mismatch read(const Json& value, MemoryType& out);
};
template <>
struct JsonReader<MemoryMetadata> {
  static Mismatch read(const Json& value, MemoryMetadata& out);
};
template <>
struct JsonReader<Memory> {
  static Mismatch read(const Json& value, Memory& out);
};
template <>
struct JsonReader<IndexEntry> {
  static Mismatch read(const Json& value, IndexEntry& out);
};
template <>
struct JsonReader<MemoryIndex> {
  static Mismatch read(const Json& value, MemoryIndex& out);
};

}  // namespace quirel
