// Runs quirel-dispatch, the command table without a window, on lines of
// input: its answers, how long the run took and the peak resident memory of
// the largest child this test process has run (ctest gives every test a
// process of its own, so that is the dispatcher's).
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "framework/process.h"

namespace quirel::testing {

struct DispatchRun {
  std::string output;
  std::chrono::milliseconds elapsed{0};
  long peak_rss_mib = 0;
};

inline DispatchRun run_dispatch(const std::string& input) {
  auto started = std::chrono::steady_clock::now();
  auto run = run_process({QUIREL_DISPATCH_BIN, {}, {}, {{"HOME", ::testing::TempDir()}}},
                         {StdinSource::input, input, std::chrono::seconds(20)});
  DispatchRun result;
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_TRUE(run.ok()) << run.error();
  if (!run.ok()) return result;
  EXPECT_TRUE(run->status.success()) << run->stderr_bytes;
  result.output = run->stdout_bytes;
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  result.peak_rss_mib = usage.ru_maxrss / 1024;
  return result;
}

// A hostile call costs the command after it at most this much time, and the
// dispatcher at most this much memory.
inline constexpr std::chrono::milliseconds kAnswerAfterHostileCall{2000};
inline constexpr long kDispatchMemoryBoundMib = 256;

// The extra time hostile `calls` cost before `next` is answered, over `next` alone.
inline std::chrono::milliseconds extra_time(const DispatchRun& with_hostile_calls, const std::string& next) {
  return with_hostile_calls.elapsed - run_dispatch(next).elapsed;
}

}  // namespace quirel::testing
