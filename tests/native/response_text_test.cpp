/*
 * Feeds response_text raw bodies with different content-type headers and compares the UTF-8 text
 * it returns. The header's charset picks the decoding, a byte-order mark at the start of the body
 * overrides it, and bytes that cannot be decoded come out as U+FFFD.
 */
#include "framework/response_text.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

TEST(ResponseText, TheCharsetOfTheAnswerDecidesTheDecoding) {
  struct Case {
    const char* name;
    std::optional<std::string> content_type;
    std::string body;
    std::string text;
  };
  // The UTF-16 body gives its length, 6, because it contains zero bytes; without it the string
  // would end after the brace.
  const Case cases[] = {
      {"no content type", std::nullopt, "plain \xe6\x96\x87", "plain 文"},
      {"GBK, quoted and in capitals", "text/plain; Charset=\"GBK\"", "\xb4\xed\xce\xf3", "错误"},
      {"Latin-1", "text/html;charset=ISO-8859-1", "caf\xe9", "café"},
      {"an unknown charset reads as UTF-8", "text/plain; charset=x-no-such", "ok \xff", "ok \xef\xbf\xbd"},
      {"undecodable GBK bytes are replaced", "text/plain; charset=gbk", "a\x81", "a\xef\xbf\xbd"},
      {"a UTF-8 mark wins over the charset", "text/plain; charset=gbk", "\xef\xbb\xbf\xe6\x96\x87", "文"},
      {"a UTF-16 mark", "application/json", std::string("\xff\xfe{\0}\0", 6), "{}"},
  };
  for (const auto& c : cases) {
    HttpResponse response;
    response.status = 500;
    if (c.content_type) response.headers = {{"content-type", *c.content_type}};
    response.body = c.body;
    EXPECT_EQ(response_text(response), c.text) << c.name;
  }
}

}  // namespace
}  // namespace quirel
