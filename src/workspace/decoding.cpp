#include "workspace/decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework/files.h"
#include "framework/utf8.h"

namespace quirel {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

void append_utf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Nothing when the text holds an odd byte or an unpaired surrogate.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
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
    append_utf8(out, unit);
  }
  return out;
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

// Nothing when the bytes hold a malformed sequence.
std::optional<std::string> decode_gb18030(std::string_view bytes) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("gb18030", &error), &ucnv_close);
  if (U_FAILURE(error)) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), euro_or_stop, nullptr, nullptr, nullptr, &error);
  // Every byte yields at most one UTF-16 unit (four bytes yield two).
  std::vector<UChar> units(bytes.size() + 1);
  UChar* target = units.data();
  const char* source = bytes.data();
  ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, bytes.data() + bytes.size(),
                 nullptr, true, &error);
  if (U_FAILURE(error)) return std::nullopt;
  for (UChar* unit = units.data(); unit != target; ++unit) {
    if (*unit < 0xE5E5 || *unit > 0xE864) continue;
    for (auto [from, to] : kWhatwgRemap) {
      if (*unit == from) *unit = to;
    }
  }
  int32_t length = 0;
  auto count = static_cast<int32_t>(target - units.data());
  error = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &length, units.data(), count, &error);
  std::string out(static_cast<size_t>(length), '\0');
  error = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, units.data(), count, &error);
  if (U_FAILURE(error)) return std::nullopt;
  return out;
}

}  // namespace

std::string decode_text(std::string bytes) {
  size_t skipped = std::string_view(bytes).starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
  std::string_view content = std::string_view(bytes).substr(skipped);
  // The content is decoded as the WHATWG "decode" does, which sniffs a
  // byte-order mark again: a second UTF-8 mark is skipped too.
  if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) {
    if (auto text = decode_utf16(content.substr(2), content[0] == '\xFE')) return std::move(*text);
  } else if (content.starts_with(kUtf8Mark)) {
    if (is_valid_utf8(content.substr(kUtf8Mark.size()))) {
      bytes.erase(0, skipped + kUtf8Mark.size());
      return bytes;
    }
  } else {
    if (is_valid_utf8(content)) {
      bytes.erase(0, skipped);
      return bytes;
    }
    if (auto text = decode_gb18030(content)) return std::move(*text);
  }
  return utf8_lossy(bytes);
}

Result<std::string> read_file_with_encoding(const std::filesystem::path& resolved) {
  auto bytes = read_whole_file(resolved);
  if (!bytes) return fail("Cannot read file: " + bytes.error());
  return decode_text(std::move(*bytes));
}

}  // namespace quirel
