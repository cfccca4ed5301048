/*
 * Turns two texts into a unified diff: compare_texts splits them into lines, align_lines pairs the
 * lines up, and unified_diff groups the outcome into hunks and prints them. LcsBits supplies the
 * prefix lengths that align_lines asks for while it walks back from both ends. When either side
 * has too many lines, positional_comparison answers instead and no table is built. Lines are held
 * as string views, so the texts must outlive an alignment made from them.
 */
#include "ai/tools/line_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <unordered_map>

#include "framework/utf8.h"

namespace quirel {
namespace {

using Word = uint64_t;
constexpr size_t kWordBits = 64;

// The LCS table of prefix lengths, one bit per cell: bit j-1 of row i is
// clear exactly where L[i][j] = L[i][j-1] + 1, so L[i][j] is j less the set
// bits below j. A row follows from the one above with word-wide arithmetic.
// Only every kRowsPerBlock-th row is kept; the rows between two kept ones
// are computed again, a block at a time, when the walk back reaches them,
// which it does from the last row up. Row 0 (all lengths 0) is all ones.
class LcsBits {
 public:
  // Trades memory against recomputation. With 10,000 lines a side a row is 157 words, so the 79
  // kept rows and one block of 128 rows come to about 260 KB.
  static constexpr size_t kRowsPerBlock = 128;

  // Keeps a reference to `a`, which must outlive the table. The class numbers in both lists must
  // be below `classes`, as they index first_.
  LcsBits(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t classes)
      : a_(a), words_((b.size() + kWordBits - 1) / kWordBits), first_(classes + 1, 0), positions_(b.size()),
        match_(words_, 0) {
    // Where each line class occurs in B.
    for (uint32_t c : b) ++first_[c + 1];
    // Running sums turn the counts into start indexes. For B = 0, 1, 0 first_ becomes 0, 2, 3 and
    // positions_ 0, 2, 1: class 0 owns entries 0 and 1, class 1 owns entry 2.
    for (uint32_t c = 0; c < classes; ++c) first_[c + 1] += first_[c];
    std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
    for (uint32_t j = 0; j < b.size(); ++j) positions_[fill[b[j]]++] = j;

    kept_.reserve((a.size() / kRowsPerBlock + 1) * words_);
    std::vector<Word> row(words_, ~Word{0});
    kept_.insert(kept_.end(), row.begin(), row.end());
    for (size_t i = 1; i <= a.size(); ++i) {
      // One row is updated in place; only the copies made at block boundaries survive the loop.
      advance(row.data(), row.data(), i);
      if (i % kRowsPerBlock == 0) kept_.insert(kept_.end(), row.begin(), row.end());
    }
  }

  // L[i][j]
  uint64_t length(size_t i, size_t j) {
    if (i == 0 || j == 0) return 0;
    const Word* bits = row(i);
    uint64_t set = 0;
    size_t full = j / kWordBits;
    for (size_t w = 0; w < full; ++w) set += static_cast<uint64_t>(std::popcount(bits[w]));
    // For j = 70 this adds the low 6 bits of word 1 to the whole of word 0. With no remainder the
    // word is not touched, since at the end of a row it would lie past the row.
    if (size_t rest = j % kWordBits) set += static_cast<uint64_t>(std::popcount(bits[full] & ((Word{1} << rest) - 1)));
    return j - set;
  }

 private:
  // Row i from row i-1: (row + (row & match)) | (row & ~match), carried
  // across words; `from` and `to` may be the same.
  void advance(const Word* from, Word* to, size_t i) {
    uint32_t c = a_[i - 1];
    // A line that B does not contain cannot lengthen any subsequence, so the row stays as it was.
    if (first_[c] == first_[c + 1]) {
      if (to != from) std::copy(from, from + words_, to);
      return;
    }
    for (uint32_t at = first_[c]; at < first_[c + 1]; ++at) {
      match_[positions_[at] / kWordBits] |= Word{1} << (positions_[at] % kWordBits);
    }
    Word carry = 0;
    for (size_t w = 0; w < words_; ++w) {
      // With B = x, y, x and a first line x, row 0 has low bits 111 and match is 101. The sum ends
      // in 100, the unmatched bit adds 010, and the new row ends in 110: only bit 0 is clear, so
      // all three prefixes have length 1.
      Word kept = from[w] & match_[w];
      Word sum = from[w] + kept;
      // Unsigned sums wrap, so a result below its operand means a carry. The two additions cannot
      // both overflow, hence one carry bit is enough.
      Word carry_out = sum < from[w] ? 1 : 0;
      Word total = sum + carry;
      if (total < sum) carry_out = 1;
      to[w] = total | (from[w] & ~match_[w]);
      carry = carry_out;
    }
    // Leaves match_ all zero for the next call by resetting just the words this class touched.
    for (uint32_t at = first_[c]; at < first_[c + 1]; ++at) match_[positions_[at] / kWordBits] = 0;
  }

  const Word* row(size_t i) {
    size_t block = i / kRowsPerBlock;
    if (i % kRowsPerBlock == 0) return kept_.data() + block * words_;
    // block_ starts at 0, a real block number, so an empty block_rows_ is what tells that nothing
    // has been computed yet. The returned pointer holds only until another block is filled in.
    if (block != block_ || block_rows_.empty()) {
      block_rows_.resize(kRowsPerBlock * words_);
      const Word* above = kept_.data() + block * words_;
      // The last block may be cut short by the end of A. For row 300 of a long A, rows 257 to 383
      // are rebuilt from kept row 256, and row 300 is found in slot 44.
      size_t last = std::min(a_.size(), block * kRowsPerBlock + kRowsPerBlock - 1);
      for (size_t r = block * kRowsPerBlock + 1; r <= last; ++r) {
        Word* into = block_rows_.data() + (r % kRowsPerBlock) * words_;
        advance(above, into, r);
        above = into;
      }
      block_ = block;
    }
    return block_rows_.data() + (i % kRowsPerBlock) * words_;
  }

  const std::vector<uint32_t>& a_;
  size_t words_;
  std::vector<uint32_t> first_;      // by class: its first index in positions_
  std::vector<uint32_t> positions_;  // B's line numbers (0-based) grouped by class
  std::vector<Word> match_;          // scratch: the current class's bits
  std::vector<Word> kept_;           // rows 0, kRowsPerBlock, 2 kRowsPerBlock, ...
  std::vector<Word> block_rows_;     // the rows of block_ between two kept ones
  size_t block_ = 0;
};

// Stops at the largest value instead of wrapping, so a huge `context` means the whole file.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Entries [first, last) of the alignment.
struct Hunk {
  size_t first = 0;
  size_t last = 0;
};

bool is_change(const DiffLine& line) { return line.kind != DiffLine::Kind::Equal; }

// Makes one pass over the changes, holding a hunk open until the next change lies more than twice
// `context` entries further on. An alignment without changes gives no hunks.
std::vector<Hunk> group_hunks(const std::vector<DiffLine>& lines, uint64_t context) {
  std::vector<Hunk> hunks;
  const uint64_t count = lines.size();
  const uint64_t joined_gap = saturating_add(context, context);
  auto leading = [&](uint64_t k) { return k > context ? k - context : 0; };
  auto trailing_end = [&](uint64_t last, uint64_t limit) { return std::min(limit, saturating_add(last + 1, context)); };
  bool open = false;
  uint64_t last = 0;
  Hunk current;
  for (uint64_t k = 0; k < count; ++k) {
    if (!is_change(lines[k])) continue;
    if (!open) {
      current.first = leading(k);
      // With a context of 3, changes at entries 10 and 16 share a hunk, while 10 and 17 do not:
      // the first hunk then ends before 14 and the second starts at 14, so no line is printed
      // twice.
      open = true;
    } else if (k - last > joined_gap) {
      current.last = trailing_end(last, k);
      hunks.push_back(current);
      current.first = leading(k);
    }
    last = k;
  }
  if (open) {
    current.last = trailing_end(last, count);
    hunks.push_back(current);
  }
  return hunks;
}

void append_hunk(std::string& out, const std::vector<DiffLine>& lines, Hunk hunk) {
  uint64_t old_start = 0, old_count = 0, new_start = 0, new_count = 0;
  for (size_t k = hunk.first; k < hunk.last; ++k) {
    const DiffLine& line = lines[k];
    // An equal line counts on both sides. The increment inside the test makes only the first line
    // of a side set its start: equal 4/4, delete 5, insert 5, equal 6/6 gives "-4,3 +4,3".
    if (line.kind != DiffLine::Kind::Insert && old_count++ == 0) old_start = line.line_a;
    if (line.kind != DiffLine::Kind::Delete && new_count++ == 0) new_start = line.line_b;
  }
  fmt::format_to(std::back_inserter(out), "@@ -{},{} +{},{} @@\n", old_start, old_count, new_start, new_count);
  for (size_t k = hunk.first; k < hunk.last; ++k) {
    const DiffLine& line = lines[k];
    out += line.kind == DiffLine::Kind::Equal ? ' ' : line.kind == DiffLine::Kind::Delete ? '-' : '+';
    out += line.text;
    out += '\n';
  }
}

std::string positional_comparison(std::string_view label_a, const std::vector<std::string_view>& a,
                                  std::string_view label_b, const std::vector<std::string_view>& b) {
  std::string out = fmt::format("--- {}\n+++ {}\n(simple comparison, files too large for LCS)\n\n", label_a, label_b);
  int32_t differences = 0;
  size_t positions = std::max(a.size(), b.size());
  for (size_t p = 0; p < positions; ++p) {
    // Past the end of the shorter text a line reads as empty, so an extra blank line is no
    // difference here and shows only in the line counts.
    std::string_view line_a = p < a.size() ? a[p] : std::string_view();
    std::string_view line_b = p < b.size() ? b[p] : std::string_view();
    if (line_a == line_b) continue;
    // Counting goes on after the printing stops: 250 differences give 200 blocks and "50 more".
    if (++differences <= kMaxPositionalBlocks) {
      fmt::format_to(std::back_inserter(out), "Line {}:\n-{}\n+{}\n", p + 1, line_a, line_b);
    }
  }
  if (differences > kMaxPositionalBlocks) {
    fmt::format_to(std::back_inserter(out), "\n... and {} more differences (showing first {})\n",
                   differences - kMaxPositionalBlocks, kMaxPositionalBlocks);
  }
  if (a.size() != b.size()) fmt::format_to(std::back_inserter(out), "\nLine count: {} vs {}\n", a.size(), b.size());
  fmt::format_to(std::back_inserter(out), "\nTotal differences: {}\n", differences);
  return out;
}

}  // namespace

std::vector<DiffLine> align_lines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // Equal lines share a class number, so the table compares numbers.
  std::unordered_map<std::string_view, uint32_t> classes;
  classes.reserve(a.size() + b.size());
  auto class_of = [&](std::string_view line) {
    // The map's size before the insertion is the next free number, so classes run from 0 without
    // gaps.
    return classes.try_emplace(line, static_cast<uint32_t>(classes.size())).first->second;
  };
  std::vector<uint32_t> class_a, class_b;
  class_a.reserve(a.size());
  class_b.reserve(b.size());
  for (auto line : a) class_a.push_back(class_of(line));
  for (auto line : b) class_b.push_back(class_of(line));
  LcsBits table(class_a, class_b, static_cast<uint32_t>(classes.size()));

  std::vector<DiffLine> lines;
  lines.reserve(a.size() + b.size());
  size_t i = a.size(), j = b.size();
  while (i > 0 || j > 0) {
    // Equal last lines can always be paired without shortening the common subsequence, so the
    // table is not consulted.
    if (i > 0 && j > 0 && class_a[i - 1] == class_b[j - 1]) {
      lines.push_back({DiffLine::Kind::Equal, i, j, a[i - 1]});
      --i;
      --j;
    } else if (j == 0) {
      lines.push_back({DiffLine::Kind::Delete, i, 0, a[i - 1]});
      --i;
    } else if (i == 0 || table.length(i, j - 1) >= table.length(i - 1, j)) {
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

std::string compare_texts(std::string_view label_a, std::string_view text_a, std::string_view label_b,
                          std::string_view text_b, uint64_t context) {
  std::vector<std::string_view> a = split_lines(text_a), b = split_lines(text_b);
  // Compares the split lines, not the raw bytes of the texts.
  if (a == b) return "Files are identical.";
  if (a.size() > kMaxAlignedLines || b.size() > kMaxAlignedLines) return positional_comparison(label_a, a, label_b, b);
  return unified_diff(label_a, label_b, align_lines(a, b), context);
}

std::string unified_diff(std::string_view label_a, std::string_view label_b, const std::vector<DiffLine>& lines,
                         uint64_t context) {
  std::string out = fmt::format("--- {}\n+++ {}\n", label_a, label_b);
  for (Hunk hunk : group_hunks(lines, context)) append_hunk(out, lines, hunk);
  return out;
}

}  // namespace quirel
