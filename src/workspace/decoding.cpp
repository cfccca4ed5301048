#include "workspace/decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "framework/utf8.h"

namespace quirel {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Writes the code point's UTF-8 at `at` (room for four bytes); its length.
size_t encode_utf8(uint32_t code_point, char* at) {
  auto* bytes = reinterpret_cast<uint8_t*>(at);
  if (code_point < 0x80) {
    bytes[0] = static_cast<uint8_t>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    bytes[0] = static_cast<uint8_t>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<uint8_t>(0xF0 | (code_point >> 18));
  bytes[1] = static_cast<uint8_t>(0x80 | ((code_point >> 12) & 0x3F));
  bytes[2] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
  bytes[3] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
  return 4;
}

// Writes UTF-8 straight into a string, which grows a step at a time so
// that hardly more of it is touched than the text needs.
class Utf8Writer {
 public:
  explicit Utf8Writer(size_t expected) { out_.reserve(expected); }

  // Room for `count` more bytes at cursor().
  void make_room(size_t count) {
    if (out_.size() - used_ < count) out_.resize(std::max(out_.size() + kStep, used_ + count));
  }
  char* cursor() { return out_.data() + used_; }
  void advance(size_t count) { used_ += count; }

  void append(std::string_view bytes) {
    make_room(bytes.size());
    std::copy(bytes.begin(), bytes.end(), cursor());
    advance(bytes.size());
  }

  void append_code_point(uint32_t code_point) {
    make_room(4);
    advance(encode_utf8(code_point, cursor()));
  }

  std::string take() && {
    out_.resize(used_);
    return std::move(out_);
  }

 private:
  static constexpr size_t kStep = 65536;
  std::string out_;
  size_t used_ = 0;
};

// Nothing when the text holds an odd byte or an unpaired surrogate.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  Utf8Writer out(bytes.size() * 3 / 2);
  auto unit_at = [&](size_t i) {
    auto first = static_cast<uint8_t>(bytes[i]), second = static_cast<uint8_t>(bytes[i + 1]);
    return static_cast<uint32_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t unit = unit_at(i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      uint32_t trail = unit_at(i + 2);
      if (trail < 0xDC00 || trail > 0xDFFF) return std::nullopt;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
      i += 2;
    }
    out.append_code_point(unit);
  }
  return std::move(out).take();
}

// ICU's gb18030 table is GB18030-2005. The WHATWG decoder differs in
// exactly these two-byte codes (GB18030-2022 and browser compatibility);
// each private-use code point below comes from no other byte sequence.
constexpr std::pair<UChar, UChar> kWhatwgRemap[] = {
    {0xE5E5, 0x3000}, {0xE78D, 0xFE10}, {0xE78E, 0xFE12}, {0xE78F, 0xFE11}, {0xE790, 0xFE13},
    {0xE791, 0xFE14}, {0xE792, 0xFE15}, {0xE793, 0xFE16}, {0xE794, 0xFE17}, {0xE795, 0xFE18},
    {0xE796, 0xFE19}, {0xE81E, 0x9FB4}, {0xE826, 0x9FB5}, {0xE82B, 0x9FB6}, {0xE82C, 0x9FB7},
    {0xE832, 0x9FB8}, {0xE843, 0x9FB9}, {0xE854, 0x9FBA}, {0xE864, 0x9FBB},
};

UChar whatwg_unit(UChar unit) {
  if (unit < 0xE5E5 || unit > 0xE864) return unit;
  for (auto [from, to] : kWhatwgRemap) {
    if (unit == from) return to;
  }
  return unit;
}

// The single byte 0x80 is the euro sign for the WHATWG decoder; every other
// malformed sequence stops the conversion with its error.
void euro_or_stop(const void*, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                  UConverterCallbackReason reason, UErrorCode* error) {
  if (reason == UCNV_ILLEGAL && length == 1 && static_cast<uint8_t>(units[0]) == 0x80) {
    *error = U_ZERO_ERROR;
    const UChar euro = 0x20AC;
    ucnv_cbToUWriteUChars(args, &euro, 1, 0, error);
  }
}

// gb18030 as ICU converts it, with the WHATWG remap, and fast: ASCII is
// copied, two-byte codes are looked up in a table of UTF-8 texts that ICU
// fills one lead byte at a time when the text first uses it, and only the
// rest (four-byte codes, the euro byte, malformed bytes) goes through the
// converter, in runs. The encoding has no state, so converting from any
// character boundary gives what converting the whole text would.
class Gb18030Decoder {
 public:
  Gb18030Decoder() {
    UErrorCode error = U_ZERO_ERROR;
    converter_.reset(ucnv_open("gb18030", &error));
  }

  // Nothing when the bytes hold a malformed sequence.
  std::optional<std::string> decode(std::string_view text) {
    if (!converter_) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    // Two bytes become at most three; only the euro byte grows more.
    Utf8Writer out(size + size / 2);
    size_t at = 0;
    while (at < size) {
      size_t ascii = ascii_prefix_length(text.substr(at));
      out.append(text.substr(at, ascii));
      at += ascii;
      // Two-byte codes in batches, through a cursor of its own: each code
      // writes all four bytes of its entry and keeps only its length.
      while (at + 1 < size) {
        const size_t batch_end = at + 2 * std::min((size - at) / 2, kBatch);
        out.make_room((batch_end - at) / 2 * 3 + 1);
        char* const start = out.cursor();
        char* cursor = start;
        while (at < batch_end) {
          const Utf8Code* code = two_byte_code(bytes[at], bytes[at + 1]);
          if (code == nullptr) break;
          std::memcpy(cursor, code->data(), code->size());
          cursor += (*code)[3];
          at += 2;
        }
        out.advance(static_cast<size_t>(cursor - start));
        if (at < batch_end) break;
      }
      size_t run_end = at;
      while (run_end < size && run_end - at < kMaxRun && bytes[run_end] >= 0x80 &&
             (run_end + 1 == size || two_byte_code(bytes[run_end], bytes[run_end + 1]) == nullptr)) {
        run_end += character_length(bytes, run_end, size);
      }
      if (run_end > at && !convert_run(text.substr(at, run_end - at), out)) return std::nullopt;
      at = run_end;
    }
    return std::move(out).take();
  }

 private:
  // The UTF-8 of a two-byte code (at most three bytes: the code point is
  // in the BMP), then its length; 0 leaves the code to the converter.
  using Utf8Code = std::array<char, 4>;
  static constexpr size_t kLeads = 0xFE - 0x81 + 1;  // 0x81 to 0xFE
  static constexpr size_t kTrailSlots = 0xFE - 0x40 + 1;  // 0x40 to 0xFE; 0x7F is no trail
  static constexpr size_t kMaxRun = 4096;
  static constexpr size_t kBatch = 4096;

  // The bytes the converter takes as one character at `at`, or fails on;
  // a sequence cut short by the end of the text reaches only that far.
  static size_t character_length(const uint8_t* bytes, size_t at, size_t size) {
    if (bytes[at] < 0x81 || bytes[at] == 0xFF || at + 1 == size) return 1;
    if (bytes[at + 1] >= 0x30 && bytes[at + 1] <= 0x39) return std::min<size_t>(4, size - at);
    return 2;
  }

  // The table entry of a two-byte code that the table can give, else null.
  const Utf8Code* two_byte_code(uint8_t lead, uint8_t trail) {
    const size_t row = static_cast<uint8_t>(lead - 0x81), slot = static_cast<uint8_t>(trail - 0x40);
    if (row >= kLeads || slot >= kTrailSlots) return nullptr;
    const Utf8Code& code = table_[row * kTrailSlots + slot];
    if (code[3] == 0 && !row_filled_[row]) fill_row(lead);
    return code[3] == 0 ? nullptr : &code;
  }

  // Converts every code of the lead byte, each followed by a line feed so
  // that a code ICU refuses cannot pull in the next one; a code goes into
  // the table only when ICU makes it exactly one unit, not a surrogate.
  void fill_row(uint8_t lead) {
    row_filled_[lead - 0x81] = true;
    std::string codes;
    std::vector<size_t> slots;
    for (size_t slot = 0; slot < kTrailSlots; ++slot) {
      if (slot == 0x7F - 0x40) continue;
      codes += static_cast<char>(lead);
      codes += static_cast<char>(0x40 + slot);
      codes += '\n';
      slots.push_back(slot);
    }
    std::vector<UChar> units(codes.size());
    std::vector<int32_t> offsets(codes.size());
    UErrorCode error = U_ZERO_ERROR;
    ucnv_reset(converter_.get());
    ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &error);
    UChar* target = units.data();
    const char* source = codes.data();
    ucnv_toUnicode(converter_.get(), &target, units.data() + units.size(), &source, codes.data() + codes.size(),
                   offsets.data(), true, &error);
    if (U_FAILURE(error)) return;
    const auto count = static_cast<size_t>(target - units.data());
    for (size_t i = 0; i + 1 < count; ++i) {
      const int32_t offset = offsets[i];
      bool alone = offset % 3 == 0 && offsets[i + 1] == offset + 2 && (i == 0 || offsets[i - 1] != offset);
      if (!alone || U16_IS_SURROGATE(units[i])) continue;
      Utf8Code& code = table_[(lead - 0x81) * kTrailSlots + slots[static_cast<size_t>(offset) / 3]];
      code[3] = static_cast<char>(encode_utf8(whatwg_unit(units[i]), code.data()));
    }
  }

  // Appends the run as the converter decodes it; false on a malformed one.
  bool convert_run(std::string_view run, Utf8Writer& out) {
    UErrorCode error = U_ZERO_ERROR;
    ucnv_reset(converter_.get());
    ucnv_setToUCallBack(converter_.get(), euro_or_stop, nullptr, nullptr, nullptr, &error);
    // Every byte yields at most one UTF-16 unit (four bytes yield two).
    units_.resize(run.size());
    UChar* target = units_.data();
    const char* source = run.data();
    ucnv_toUnicode(converter_.get(), &target, units_.data() + units_.size(), &source, run.data() + run.size(),
                   nullptr, true, &error);
    if (U_FAILURE(error)) return false;
    for (UChar* unit = units_.data(); unit != target; ++unit) {
      uint32_t code_point = whatwg_unit(*unit);
      if (U16_IS_SURROGATE(code_point)) {
        if (!U16_IS_SURROGATE_LEAD(code_point) || unit + 1 == target || !U16_IS_TRAIL(unit[1])) return false;
        code_point = U16_GET_SUPPLEMENTARY(code_point, unit[1]);
        ++unit;
      }
      out.append_code_point(code_point);
    }
    return true;
  }

  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter_{nullptr, &ucnv_close};
  std::vector<Utf8Code> table_ = std::vector<Utf8Code>(kLeads * kTrailSlots);
  std::array<bool, kLeads> row_filled_ = {};
  std::vector<UChar> units_;
};

}  // namespace

std::string_view encoding_name(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::utf8: return "utf-8";
    case TextEncoding::utf8_bom: return "utf-8-bom";
    case TextEncoding::utf16le: return "utf-16le";
    case TextEncoding::utf16be: return "utf-16be";
    case TextEncoding::gb18030: return "gbk";
    case TextEncoding::lossy: return "lossy";
  }
  return "lossy";
}

DecodedText decode_text_as_read(std::string bytes) {
  size_t skipped = std::string_view(bytes).starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
  std::string_view content = std::string_view(bytes).substr(skipped);
  // The content is decoded as the WHATWG "decode" does, which sniffs a
  // byte-order mark again: a second UTF-8 mark is skipped too.
  if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) {
    bool big_endian = content[0] == '\xFE';
    if (auto text = decode_utf16(content.substr(2), big_endian)) {
      return {std::move(*text), big_endian ? TextEncoding::utf16be : TextEncoding::utf16le};
    }
  } else if (content.starts_with(kUtf8Mark)) {
    if (is_valid_utf8(content.substr(kUtf8Mark.size()))) {
      bytes.erase(0, skipped + kUtf8Mark.size());
      // Two marks read as one would lose a byte when written back.
      return {std::move(bytes), TextEncoding::lossy};
    }
  } else {
    if (is_valid_utf8(content)) {
      bytes.erase(0, skipped);
      return {std::move(bytes), skipped ? TextEncoding::utf8_bom : TextEncoding::utf8};
    }
    if (auto text = Gb18030Decoder().decode(content)) return {std::move(*text), TextEncoding::gb18030};
  }
  return {utf8_lossy(bytes), TextEncoding::lossy};
}

}  // namespace quirel
