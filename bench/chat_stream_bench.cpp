// The chat's stream reader on a recorded-style 50 MB answer: event-stream
// lines of text pieces (ASCII and Chinese) and tool-call pieces, delivered
// in 16 KiB reads cut anywhere (inside characters too), as libcurl hands
// them over. Prints the throughput; the reader must never be the
// bottleneck of a turn (goal: at least 100 MB/s). The figure on the
// thread's CPU time is the steadier one on a shared machine.
//
//   quirel_chat_stream_bench [MEGABYTES]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ai/chat/stream_reader.h"
#include "framework/app_handle.h"

namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class CountedEvents final : public quirel::EventSink {
 public:
  void emit(std::string_view, const quirel::Json&) override { ++count; }
  size_t count = 0;
};

std::string recorded_stream(size_t bytes) {
  const std::string pieces[] = {
      R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"The stream reader "},"finish_reason":null}]})",
      R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"读取流式回答，逐行解析。"},"finish_reason":null}]})",
      R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"path\": \"docs/"}}]},"finish_reason":null}]})",
      ": keep-alive",
  };
  std::string stream;
  stream.reserve(bytes + 512);
  for (size_t i = 0; stream.size() < bytes; ++i) stream += pieces[i % 4] + "\n\n";
  return stream + "data: [DONE]\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  std::string stream = recorded_stream(megabytes * 1000 * 1000);
  auto services = std::make_shared<quirel::AppServices>();
  auto events = std::make_shared<CountedEvents>();
  services->events = events;
  quirel::TurnEvents turn(quirel::AppHandle(services), "bench");
  quirel::StreamReader reader(turn, std::make_shared<std::atomic<bool>>(false));

  constexpr size_t kRead = 16 * 1024 + 7;  // not aligned with lines or characters
  auto start = Clock::now();
  double cpu_start = thread_cpu_seconds();
  for (size_t at = 0; at < stream.size(); at += kRead) reader.block(std::string_view(stream).substr(at, kRead));
  auto answer = std::move(reader).finish();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu_seconds = thread_cpu_seconds() - cpu_start;

  std::printf("%.1f MB in %.3f s: %.1f MB/s, %.1f MB/s of CPU time (%zu events, %zu bytes of text, %zu bytes of tool arguments)\n",
              stream.size() / 1e6, seconds, stream.size() / 1e6 / seconds, stream.size() / 1e6 / cpu_seconds,
              events->count, answer.text.size(),
              answer.tool_calls.empty() ? size_t{0} : answer.tool_calls[0].function.arguments.size());
  return 0;
}
