// libFuzzer target: a round's streamed answer as the chat service may send
// it. The first byte chooses where the body is cut into reads (libcurl cuts
// anywhere), the rest is the body. Every line also goes through the data
// line parser on its own. Beyond not crashing, every piece sent to the
// interface and the answer text are valid UTF-8.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "ai/chat/stream_reader.h"
#include "framework/app_handle.h"
#include "framework/utf8.h"

namespace {

class CheckedEvents final : public quirel::EventSink {
 public:
  void emit(std::string_view, const quirel::Json& payload) override {
    const auto& content = payload.at("content").get_ref<const std::string&>();
    if (!quirel::is_valid_utf8(content)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t read_size = 1 + data[0] % 64;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    (void)quirel::parse_sse_chunk(body.substr(start, end - start));
    start = end + 1;
  }

  auto services = std::make_shared<quirel::AppServices>();
  services->events = std::make_shared<CheckedEvents>();
  quirel::TurnEvents turn(quirel::AppHandle(services), "fuzz");
  quirel::StreamReader reader(turn, std::make_shared<std::atomic<bool>>(false));
  for (size_t at = 0; at < body.size(); at += read_size) {
    if (!reader.block(body.substr(at, read_size))) break;
  }
  auto answer = std::move(reader).finish();
  if (!quirel::is_valid_utf8(answer.text)) std::abort();
  return 0;
}
