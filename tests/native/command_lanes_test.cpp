/*
 * Checks that CommandLanes runs related commands in call order while unrelated ones go ahead,
 * using a table of stub commands. The fixture registers the stubs and hands the table to the
 * lanes; a test then dispatches by name and waits on a future that the reply callback fulfils. One
 * mutex and one condition variable guard both the list of commands that have run and the flag that
 * holds git_push back. A test that starts git_push has to release it before it can expect an
 * answer.
 */
#include "shell/command_lanes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace quirel {
namespace {

using namespace std::chrono_literals;

// Commands that note when they ran; git_push waits until the test lets it go,
// as a push to a remote that never answers does.
class CommandLanesTest : public ::testing::Test {
 protected:
  CommandLanesTest() {
    auto table = std::make_shared<CommandTable>();
    // The name is noted after the sleep, so the list shows the order of finishing, not of
    // starting.
    auto noting = [this](std::string name, std::chrono::milliseconds takes) {
      return [this, name, takes](Args&, const AppHandle&) -> CommandResult {
        std::this_thread::sleep_for(takes);
        note(name);
        return OrderedJson(name);
      };
    };
    table->sync("git_push", [this](Args&, const AppHandle&) -> CommandResult {
      std::unique_lock lock(mutex_);
      // The wait gives up the mutex while it sleeps, so note and release_push can still take it;
      // the predicate also covers a release that came first.
      changed_.wait(lock, [&] { return push_released_; });
      return OrderedJson("pushed");
    });
    table->sync("git_status", noting("git_status", 0ms));
    table->sync("save_file", noting("save_file", 50ms));
    table->sync("create_snapshot", noting("create_snapshot", 0ms));
    table->sync("read_file", noting("read_file", 0ms));
    table->sync("pty_write", noting("pty_write", 0ms));
    table->sync("pty_spawn", noting("pty_spawn", 50ms));
    table->sync("list_terminal_logs", noting("list_terminal_logs", 0ms));
    table->async("ai_chat", noting("ai_chat", 0ms));
    lanes_ = std::make_unique<CommandLanes>(table, AppHandle(std::make_shared<AppServices>()));
  }
  ~CommandLanesTest() override {
    // Released before the reset, so that a push which no test let go is not left waiting on
    // members about to be destroyed.
    release_push();
    lanes_.reset();
  }

  void note(const std::string& name) {
    std::lock_guard lock(mutex_);
    ran_.push_back(name);
    changed_.notify_all();
  }
  void release_push() {
    std::lock_guard lock(mutex_);
    push_released_ = true;
    changed_.notify_all();
  }
  // Dispatches and answers when the call has answered.
  std::shared_future<std::string> call(const std::string& name) {
    // The callback may run after this function has returned, so it holds the promise through a
    // shared pointer of its own.
    auto answer = std::make_shared<std::promise<std::string>>();
    EXPECT_TRUE(lanes_->dispatch(name, Args(name, Json::object()),
                                 [answer](CommandResult result) { answer->set_value(result.value().get<std::string>()); }));
    return answer->get_future().share();
  }
  static bool answered(const std::shared_future<std::string>& answer, std::chrono::milliseconds within = 2s) {
    return answer.wait_for(within) == std::future_status::ready;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> ran_;
  bool push_released_ = false;
  std::unique_ptr<CommandLanes> lanes_;
};

TEST_F(CommandLanesTest, AHangingPushHoldsUpOnlyTheGitCommandsAfterIt) {
  auto began = std::chrono::steady_clock::now();
  auto push = call("git_push");
  auto status = call("git_status");
  // The push hangs until released: any wait for it would be for ever.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "dispatching waited for the command";
  for (const char* other : {"read_file", "pty_write", "ai_chat"}) {
    EXPECT_TRUE(answered(call(other))) << other << " waited behind the push";
  }
  // git_status takes no time of its own, so 100 ms is enough to see it overtake.
  EXPECT_FALSE(answered(status, 100ms)) << "a git command overtook the push before it";
  release_push();
  ASSERT_TRUE(answered(push));
  ASSERT_TRUE(answered(status));
  EXPECT_EQ(push.get(), "pushed");
}

TEST_F(CommandLanesTest, CommandsOfOneSubsystemRunInCallOrder) {
  const std::pair<const char*, const char*> pairs[] = {{"save_file", "create_snapshot"},
                                                       {"pty_spawn", "list_terminal_logs"}};
  // save_file sleeps 50 ms and create_snapshot not at all: run side by side they would be listed
  // as create_snapshot, save_file.
  for (const auto& [first, second] : pairs) {  // each first one the slower
    {
      std::lock_guard lock(mutex_);
      ran_.clear();
    }
    auto earlier = call(first);
    auto later = call(second);
    ASSERT_TRUE(answered(earlier) && answered(later));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(ran_, (std::vector<std::string>{first, second}));
  }
}

TEST_F(CommandLanesTest, UnknownNamesAreLeftToTheCaller) {
  EXPECT_FALSE(lanes_->dispatch("git_nothing", Args("git_nothing", Json::object()), [](CommandResult) {
    ADD_FAILURE() << "an unknown call was answered";
  }));
}

}  // namespace
}  // namespace quirel
