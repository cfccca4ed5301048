// The text decoder of the application: any file up to the read cap opens as
// text. UTF-8 (a byte-order mark skipped), UTF-16 recognised by its mark,
// then GBK as the WHATWG gb18030 decoder, and as the last resort UTF-8 with
// each invalid sequence replaced by U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quirel {

// Never fails; the answer is UTF-8. Valid UTF-8 is handed back without a
// copy.
std::string decode_text(std::string bytes);

}  // namespace quirel
