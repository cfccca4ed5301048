// libFuzzer target: the strict JSON readers on any text. Beyond not
// crashing, the three agree: the free and the ordered reader accept the
// same texts, a record is a valid free value, and what is accepted dumps to
// a text that reads back to the same dump.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/record_json.h"
#include "framework/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto free_value = quirel::parse_json(text);
  auto ordered = quirel::parse_ordered_json(text);
  auto record = quirel::parse_record_json(text);
  if (free_value.ok() != ordered.ok()) std::abort();
  if (record.ok() && !free_value.ok()) std::abort();
  if (free_value.ok()) {
    std::string dumped = quirel::dump_compact(*free_value);
    auto again = quirel::parse_json(dumped);
    if (!again.ok() || quirel::dump_compact(*again) != dumped) std::abort();
  }
  return 0;
}
