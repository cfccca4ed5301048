// The index's terms, each with a number of its own counted from 0 in the
// order they were first met; the postings are kept by that number. Open
// addressing over a power-of-two number of slots, at most half of them
// used, so that a look-up of a frequent term touches little memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirel::bm25 {

class TermTable {
 public:
  // The term's number; a new term gets the next one.
  uint32_t intern(std::string_view term);
  std::optional<uint32_t> find(std::string_view term) const;
  size_t size() const { return terms_.size(); }

 private:
  struct Slot {
    uint32_t tag = 0;  // the high half of the term's hash
    uint32_t id = kEmpty;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;

  static uint64_t hash_of(std::string_view term);
  // The slot that holds the term, or the empty one where it would go.
  size_t slot_of(std::string_view term, uint64_t hash) const;
  void grow();

  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::vector<std::string> terms_;
};

}  // namespace quirel::bm25
