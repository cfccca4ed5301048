/*
 * Turns a response body into UTF-8 text. A byte-order mark decides first, then the charset label
 * through an ICU converter, and whatever is left is read as UTF-8 with losses allowed.
 */
#include "framework/response_text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <memory>

#include "framework/utf8.h"

namespace quirel {
namespace {

// The value of the "charset" parameter, unquoted and lower-cased.
std::string charset_of(std::string_view content_type) {
  std::string lowered = lower_case(content_type);
  size_t at = 0;
  // Starting at the first ";" skips the media type itself. For "text/html; charset=X" the one
  // parameter seen is "charset=x". After the last ";" the inner find gives npos, and substr clips
  // that to the end.
  while ((at = lowered.find(';', at)) != std::string::npos) {
    ++at;
    auto parameter = trim_white_space(std::string_view(lowered).substr(at, lowered.find(';', at) - at));
    if (!parameter.starts_with("charset=")) continue;
    std::string value = trim_white_space(parameter.substr(8));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

void replace_undecodable(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                         UErrorCode* error) {
  // ICU also calls this for reset, close and clone, which have no bytes to replace. For
  // undecodable input the error must be cleared, or the conversion would stop there.
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

// Nothing when ICU knows no converter of that name.
std::optional<std::string> decode_with(const char* charset, std::string_view bytes) {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &error), &ucnv_close);
  if (U_FAILURE(error)) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), replace_undecodable, nullptr, nullptr, nullptr, &error);
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), error);
  if (U_FAILURE(error)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string response_text(const HttpResponse& response) {
  std::string_view body = response.body;
  if (body.starts_with("\xEF\xBB\xBF")) return utf8_lossy(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return decode_with("UTF-16LE", body.substr(2)).value_or("");
  if (body.starts_with("\xFE\xFF")) return decode_with("UTF-16BE", body.substr(2)).value_or("");
  std::string charset = charset_of(response.header("Content-Type").value_or(""));
  if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
    // A name ICU does not know yields nothing here, and the body falls through to the UTF-8
    // reading.
    if (auto text = decode_with(charset.c_str(), body)) return std::move(*text);
  }
  return utf8_lossy(body);
}

}  // namespace quirel
