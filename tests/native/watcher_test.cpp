/*
 * Checks the directory watcher with real files and real time. Each test changes a temporary
 * folder, and a recording sink in place of the application's event sink notes what is reported and
 * when. Changes count as settled after a shortened debounce time, so the tests wait for a path to
 * arrive, or sleep past that time to show that nothing does. The last two tests cover the commands
 * on top of the watcher and the JSON form of an event.
 */
#include "workspace/watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>

#include "shell/commands/watcher_commands.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The mutex guards the list because events may arrive from another thread while the test waits or
// reads. The time is taken on arrival, which lets a test measure the debounce.
class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string name, path, kind;
    Clock::time_point at;
  };

  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload.at("path"), payload.at("kind"), Clock::now()});
    arrived_.notify_all();
  }

  // Waits (at most 3 s) for an event about `path`, then a little longer for
  // any that would come in the same tick.
  void wait_for_path(const std::string& path) {
    std::unique_lock lock(mutex_);
    // A timeout is not reported here; the caller's comparison of events then fails. The whole list
    // is searched, so an event that came before the call counts too.
    arrived_.wait_for(lock, 3s, [&] {
      return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.path == path; });
    });
    // Unlocked before the sleep, or emit would block and the late events this pause is for could
    // not be recorded.
    lock.unlock();
    std::this_thread::sleep_for(300ms);
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
};

// The debounce time made short; the writes below that must merge come well
// within it.
constexpr auto kDebounce = 500ms;

class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest() : sink_(std::make_shared<RecordingSink>()), services_(std::make_shared<AppServices>()), app_(services_) {
    services_->events = sink_;
  }
  // Ends the watch while the folder, the sink and the application still exist; members are
  // destroyed only after this body.
  ~WatcherTest() override { unwatch_directory(state_); }

  // path -> kind of everything reported, each path at most once.
  std::map<std::string, std::string> reported() const {
    std::map<std::string, std::string> out;
    for (const auto& event : sink_->events()) {
      EXPECT_EQ(event.name, "fs-changed");
      // The map would hide a second report of a path, so a failed insertion fails the test, even
      // if the kind is the same.
      EXPECT_TRUE(out.emplace(event.path, event.kind).second) << "reported twice: " << event.path;
    }
    return out;
  }

  testing::TempDir temp_;
  std::shared_ptr<RecordingSink> sink_;
  std::shared_ptr<AppServices> services_;
  AppHandle app_;
  WatcherState state_{kDebounce};
};

TEST_F(WatcherTest, ReportsSettledChangesOfDirectEntriesOnly) {
  std::string ws = temp_.mkdir("ws");
  temp_.write("ws/doc.md", "v0");
  temp_.write("ws/old.md", "x");
  temp_.write("ws/gone.md", "x");
  temp_.mkdir("ws/sub");
  temp_.write("ws/.git/HEAD", "ref");
  ASSERT_TRUE(watch_directory(state_, app_, ws));
  EXPECT_EQ(state_.watched_path(), ws);

  temp_.write("ws/new.md", "created");
  temp_.write("ws/sub/inner.md", "deeper");
  temp_.write("ws/.git/HEAD", "ref2");
  // Touches .git itself, which is a direct entry of the folder, and still must not be reported.
  // The write to HEAD before it is one level deeper.
  fs::permissions(ws + "/.git", fs::perms::owner_all);
  temp_.mkdir("ws/newdir");
  temp_.write("ws/temporary.md", "brief");
  // Created and removed within one debounce time, so it is expected to leave no event at all.
  fs::remove(ws + "/temporary.md");
  // A rename is expected as "modify" for both the old and the new path.
  fs::rename(ws + "/old.md", ws + "/renamed.md");
  fs::remove(ws + "/gone.md");
  for (int write = 1; write <= 3; ++write) {
    if (write > 1) std::this_thread::sleep_for(100ms);
    temp_.write("ws/doc.md", "v" + std::to_string(write));
  }
  // doc.md is written last and so settles last; once it is reported, the other changes should be
  // in as well.
  auto last_write = Clock::now();
  sink_->wait_for_path(ws + "/doc.md");

  EXPECT_EQ(reported(), (std::map<std::string, std::string>{{ws + "/new.md", "create"},
                                                            {ws + "/newdir", "create"},
                                                            {ws + "/old.md", "modify"},
                                                            {ws + "/renamed.md", "modify"},
                                                            {ws + "/gone.md", "remove"},
                                                            {ws + "/doc.md", "modify"}}));
  for (const auto& event : sink_->events()) {
    if (event.path != ws + "/doc.md") continue;
    // The writes come at about 0, 100 and 200 ms. Counted from the first, the event would come
    // some 300 ms after the last, below the limit of 450. The 50 ms allow for the clock being read
    // after the write.
    EXPECT_GE(event.at - last_write, kDebounce - 50ms) << "debounced from the last write";
    EXPECT_LE(event.at - last_write, kDebounce + 1000ms);
  }
}

TEST_F(WatcherTest, ANewWatchReplacesTheOldAndAFailedOneLeavesNone) {
  std::string first = temp_.mkdir("first"), second = temp_.mkdir("second");
  ASSERT_TRUE(watch_directory(state_, app_, first));
  ASSERT_TRUE(watch_directory(state_, app_, second));
  temp_.write("first/a.md", "x");
  temp_.write("second/b.md", "x");
  sink_->wait_for_path(second + "/b.md");
  EXPECT_EQ(reported(), (std::map<std::string, std::string>{{second + "/b.md", "create"}}));

  // This change is still waiting to settle when the failed watch below drops the current one. It
  // must not be reported later, as the final count of one event shows.
  std::string file = temp_.write("second/b.md", "y");
  EXPECT_EQ(watch_directory(state_, app_, file).error(), "Not a valid directory");
  EXPECT_EQ(watch_directory(state_, app_, temp_ / "missing").error(), "Not a valid directory");
  EXPECT_EQ(state_.watched_path(), std::nullopt);
  temp_.write("second/c.md", "x");

  // Inside a repository's own folder nothing is reported either.
  std::string git = temp_.mkdir("repo/.git");
  ASSERT_TRUE(watch_directory(state_, app_, git));
  temp_.write("repo/.git/index", "x");
  // There is no event to wait for, so the test sleeps 900 ms, well past the 500 ms debounce. The
  // single event counted is the creation of b.md.
  std::this_thread::sleep_for(kDebounce + 400ms);
  EXPECT_EQ(sink_->events().size(), 1u);

  unwatch_directory(state_);
  // A second call finds no watch and must do no harm.
  unwatch_directory(state_);
  EXPECT_EQ(state_.watched_path(), std::nullopt);
}

TEST_F(WatcherTest, CommandsUseTheApplicationsWatcher) {
  // The commands look up this state through the application, not the fixture's own state_. The
  // destructor does not unwatch it; the last command below does.
  services_->states.manage(std::make_shared<WatcherState>());
  CommandTable table;
  register_watcher_commands(table);
  auto call = [&](const std::string& name, Json args) {
    // The starting value makes a command that never answers show up as an error. The answer must
    // come before the dispatcher returns, since the result is read right after.
    CommandResult result = fail("not answered");
    command_dispatcher(table, app_, name, Args(name, std::move(args)), [&](CommandResult r) { result = r; });
    return result;
  };
  std::string ws = temp_.mkdir("ws");
  EXPECT_EQ(call("watch_directory", Json::object()).error(), "command watch_directory missing required key path");
  EXPECT_EQ(call("watch_directory", {{"path", ws}}).value(), nullptr);
  EXPECT_EQ(app_.state<WatcherState>().watched_path(), ws);
  EXPECT_EQ(call("unwatch_directory", Json::object()).value(), nullptr);
  EXPECT_EQ(app_.state<WatcherState>().watched_path(), std::nullopt);
}

TEST(FsChangeEventJson, KeepsFieldOrder) {
  // Compared as text because the order matters: sorted by name, kind would come before path.
  EXPECT_EQ(dump_compact(OrderedJson(FsChangeEvent{"/w/a.md", "create"})), R"({"path":"/w/a.md","kind":"create"})");
}

}  // namespace
}  // namespace quirel
