// Comparing two texts line by line in unified diff form. Lines are compared
// byte for byte without their line endings, so texts that differ only in
// CRLF against LF or in a final line ending are identical.
//
// Up to kMaxAlignedLines lines on each side the lines are aligned along a
// longest common subsequence, walked back from the ends with ties going to
// the added line, exactly as a full table of prefix LCS lengths would walk.
// The table is held as one bit per cell (a row's length rises by 0 or 1 per
// column) and only every 128th row is kept, the others computed again when
// the walk reaches them: 10,000 lines a side take well under 1 MB instead
// of 400 MB.
// Longer texts get a position-by-position comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quirel {

inline constexpr size_t kMaxAlignedLines = 10000;
inline constexpr int32_t kMaxPositionalBlocks = 200;

struct DiffLine {
  enum class Kind { Equal, Delete, Insert };
  Kind kind;
  uint64_t line_a = 0;  // 1-based; 0 for Insert
  uint64_t line_b = 0;  // 1-based; 0 for Delete
  std::string_view text;
};

// The alignment of two line lists in file order.
std::vector<DiffLine> align_lines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b);

// "--- {label_a}\n+++ {label_b}\n" and the hunks of an alignment with
// `context` unchanged lines around each change.
std::string unified_diff(std::string_view label_a, std::string_view label_b, const std::vector<DiffLine>& lines,
                         uint64_t context);

// "--- {label_a}\n+++ {label_b}\n" and the hunks with `context` unchanged
// lines around each change; "Files are identical." when nothing differs.
std::string compare_texts(std::string_view label_a, std::string_view text_a, std::string_view label_b,
                          std::string_view text_b, uint64_t context);

}  // namespace quirel
