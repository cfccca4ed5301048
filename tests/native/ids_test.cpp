#include "framework/ids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace quirel {
namespace {

// Threads that draw identifiers and digests while the process exits: the
// crypto library must not have freed its locks under them. The process ends
// in crashes when it has, in most tries.
[[noreturn]] void exit_while_threads_draw_ids() {
  std::atomic<int> started = 0;
  for (int i = 0; i < 4; ++i) {
    std::thread([&started] {
      started.fetch_add(1);
      for (;;) {
        random_uuid_v4();
        sha256_hex("bytes");
      }
    }).detach();
  }
  while (started.load() < 4) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::exit(0);
}

TEST(Ids, AnExitWhileOtherThreadsDrawIdsEndsTheProcessCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int attempt = 0; attempt < 10; ++attempt) {
    EXPECT_EXIT(exit_while_threads_draw_ids(), ::testing::ExitedWithCode(0), "") << attempt;
  }
}

TEST(Ids, UuidsAndDigests) {
  const std::string uuid = random_uuid_v4();
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid[14], '4');
  EXPECT_NE(uuid, random_uuid_v4());
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace quirel
