/*
 * Probes linearly from the low bits of a term's hash to find its slot; a new term is appended to
 * terms_ and its position written into the slot. Slots hold no text, so they can be rebuilt from
 * terms_ at any time. No term is ever removed, which lets a probe stop at the first empty slot.
 */
#include "bm25/term_table.h"

#include <cstring>

namespace quirel::bm25 {

// Terms are short: eight bytes at a time, then the last few in one step.
uint64_t TermTable::hash_of(std::string_view term) {
  constexpr uint64_t kMultiplier = 0xFF51AFD7ED558CCDULL;
  uint64_t hash = term.size() * 0x9E3779B97F4A7C15ULL;
  auto mix = [&](uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 32;
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(term.data());
  size_t at = 0;
  for (; at + 8 <= term.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    mix(word);
  }
  // One to seven bytes: two overlapping four-byte words, or the first,
  // middle and last byte, which together hold each of them.
  const size_t rest = term.size() - at;
  if (rest >= 4) {
    uint32_t first, last;
    std::memcpy(&first, bytes + at, sizeof first);
    std::memcpy(&last, bytes + term.size() - 4, sizeof last);
    mix(uint64_t{first} << 32 | last);
  } else if (rest > 0) {
    mix(uint64_t{bytes[at]} << 16 | uint64_t{bytes[at + rest / 2]} << 8 | bytes[term.size() - 1]);
  }
  return hash;
}

size_t TermTable::slot_of(std::string_view term, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  // The loop ends because at least half of the slots are empty. Comparing tags first spares most
  // string comparisons.
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.id == kEmpty || (slot.tag == tag && terms_[slot.id] == term)) return at;
  }
}

uint32_t TermTable::intern(std::string_view term) {
  const uint64_t hash = hash_of(term);
  size_t at = slot_of(term, hash);
  if (slots_[at].id != kEmpty) return slots_[at].id;
  // With 1024 slots, the 513th term makes 1026 and doubles the table. The slot found before is
  // then stale, as the mask has changed, and must be looked up again.
  if ((terms_.size() + 1) * 2 > slots_.size()) {
    grow();
    at = slot_of(term, hash);
  }
  const auto id = static_cast<uint32_t>(terms_.size());
  terms_.emplace_back(term);
  slots_[at] = {static_cast<uint32_t>(hash >> 32), id};
  return id;
}

std::optional<uint32_t> TermTable::find(std::string_view term) const {
  const Slot& slot = slots_[slot_of(term, hash_of(term))];
  if (slot.id == kEmpty) return std::nullopt;
  return slot.id;
}

void TermTable::grow() {
  // Only the slots are rebuilt; terms keep their numbers, so postings kept by number stay valid.
  slots_.assign(slots_.size() * 2, Slot{});
  for (uint32_t id = 0; id < terms_.size(); ++id) {
    const uint64_t hash = hash_of(terms_[id]);
    slots_[slot_of(terms_[id], hash)] = {static_cast<uint32_t>(hash >> 32), id};
  }
}

}  // namespace quirel::bm25
