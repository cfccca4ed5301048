#include "framework/gtk/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quirel {
namespace {

// Runs the default context until `done` holds or a second has passed.
template <class Done>
void iterate_until(Done done) {
  gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
}

// An event a worker emitted, then the answer to a command the main thread
// ran: the answer goes out second, as it was produced second.
TEST(MainThread, WorkRunsInTheOrderItWasPostedFromAnyThread) {
  std::mutex mutex;
  std::vector<std::string> ran;
  auto record = [&](std::string what) {
    return [&, what] {
      std::lock_guard lock(mutex);
      ran.push_back(what);
    };
  };
  std::thread worker([&] { run_on_main_thread(record("event from a worker")); });
  worker.join();
  run_on_main_thread(record("answer from the main thread"));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ran.empty()) << "work ran inside the call that posted it";
  }
  iterate_until([&] {
    std::lock_guard lock(mutex);
    return ran.size() == 2;
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"event from a worker", "answer from the main thread"}));
}

}  // namespace
}  // namespace quirel
