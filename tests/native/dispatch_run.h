// Runs quirel-dispatch, the command table without a window, on lines of
// input: its answers, how long the run took and a bound on the dispatcher's
// peak resident memory: the peak of the largest child this test process has
// waited for. The tests of a suite share a process, so an earlier child
// counts too; one that already came to the bound fails the run, as its peak
// would hide the dispatcher's.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "framework/process.h"
#include "workspace_test_support.h"

namespace quirel::testing {

struct DispatchRun {
  std::string output;
  std::chrono::milliseconds elapsed{0};
  long peak_rss_mib = 0;
};

// A hostile call costs the dispatcher at most this much memory.
inline constexpr long kDispatchMemoryBoundMib = 256;

inline long largest_child_peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024;
}

// Each run has a HOME of its own, removed afterwards.
inline DispatchRun run_dispatch(const std::string& input) {
  EXPECT_LT(largest_child_peak_mib(), kDispatchMemoryBoundMib) << "an earlier child's peak hides the dispatcher's";
  TempDir home;
  auto started = std::chrono::steady_clock::now();
  auto run = run_process({QUIREL_DISPATCH_BIN, {}, {}, {{"HOME", home.path().string()}}},
                         {StdinSource::input, input, std::chrono::seconds(20)});
  DispatchRun result;
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_TRUE(run.ok()) << run.error();
  if (!run.ok()) return result;
  EXPECT_TRUE(run->status.success()) << run->stderr_bytes;
  result.output = run->stdout_bytes;
  result.peak_rss_mib = largest_child_peak_mib();
  return result;
}

// A hostile call costs the command after it at most this many runs of that
// command alone (a start of the dispatcher included), measured in the same
// test so that a loaded machine slows both sides alike.
inline constexpr int kHostileCallCostInPlainRuns = 10;

// Whether the hostile calls before `next` cost less than the bound over a
// run of `next` alone, with both durations in the message.
inline ::testing::AssertionResult answered_about_as_quickly(const DispatchRun& with_hostile_calls,
                                                            const std::string& next) {
  auto plain = run_dispatch(next).elapsed;
  auto extra = with_hostile_calls.elapsed - plain;
  if (extra < kHostileCallCostInPlainRuns * plain) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the hostile calls cost " << extra.count() << " ms more than a run of "
                                       << plain.count() << " ms with the next call alone";
}

}  // namespace quirel::testing
