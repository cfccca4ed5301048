// The line alignment as the whole table of prefix LCS lengths gives it,
// (m + 1) x (n + 1) 32-bit counts: the yardstick the compact table of the
// file comparison must match entry for entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ai/tools/line_diff.h"

namespace quirel::reference {

inline std::vector<DiffLine> table_alignment(const std::vector<std::string_view>& a,
                                             const std::vector<std::string_view>& b) {
  size_t m = a.size(), n = b.size();
  std::vector<std::vector<uint32_t>> L(m + 1, std::vector<uint32_t>(n + 1, 0));
  for (size_t i = 1; i <= m; ++i) {
    for (size_t j = 1; j <= n; ++j) {
      L[i][j] = a[i - 1] == b[j - 1] ? L[i - 1][j - 1] + 1 : std::max(L[i - 1][j], L[i][j - 1]);
    }
  }
  std::vector<DiffLine> lines;
  size_t i = m, j = n;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
      lines.push_back({DiffLine::Kind::Equal, i, j, a[i - 1]});
      --i;
      --j;
    } else if (j == 0) {
      lines.push_back({DiffLine::Kind::Delete, i, 0, a[i - 1]});
      --i;
    } else if (i == 0 || L[i][j - 1] >= L[i - 1][j]) {
      lines.push_back({DiffLine::Kind::Insert, 0, j, b[j - 1]});
      --j;
    } else {
      lines.push_back({DiffLine::Kind::Delete, i, 0, a[i - 1]});
      --i;
    }
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

}  // namespace quirel::reference
