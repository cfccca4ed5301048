// The text decoder of the application: any file up to the read cap opens as
// text. UTF-8 (a byte-order mark skipped), UTF-16 recognised by its mark,
// then GBK as the WHATWG gb18030 decoder, and as the last resort UTF-8 with
// each invalid sequence replaced by U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quirel {

// How a file's bytes were read. Only UTF-8, with or without its mark, is
// written back as it was read; a file read any other way would change on
// its first save.
enum class TextEncoding { utf8, utf8_bom, utf16le, utf16be, gb18030, lossy };

std::string_view encoding_name(TextEncoding encoding);

struct DecodedText {
  std::string text;
  TextEncoding encoding;
};

// Never fails; the text is UTF-8. Valid UTF-8 is handed back without a copy.
DecodedText decode_text_as_read(std::string bytes);

inline std::string decode_text(std::string bytes) { return decode_text_as_read(std::move(bytes)).text; }

}  // namespace quirel
