/*
 * Runs real programs such as sh, cat and sleep to fix the behaviour of the one-shot run_process,
 * the long-lived ChildProcess and spawn_detached. One-shot tests mostly go through run_ok, which
 * reports a failed start and hands back the output, while tests of long-lived children read
 * through next_line, which turns each outcome into comparable text. Timing checks use wide bounds:
 * a lower one shows that a limit was waited for, and an upper one well below the length of the
 * sleep shows that nobody waited for it to finish. Processes that are not waited for directly are
 * polled with process_ended.
 */
#include "framework/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "process_support.h"
#include "scoped_env.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::process_ended;
using Clock = std::chrono::steady_clock;
using testing::TempDir;

ProcessSpec shell(std::string script) { return ProcessSpec{"sh", {"-c", std::move(script)}}; }

// A child that exits with a non-zero code still counts as ok() here; only a run that could not be
// carried out fails the test. EXPECT is used because ASSERT cannot return from a function with a
// result, so after a failure the caller goes on with an empty ProcessOutput.
ProcessOutput run_ok(const ProcessSpec& spec, const RunOptions& options = {}) {
  auto output = run_process(spec, options);
  EXPECT_TRUE(output.ok()) << output.error();
  return output.ok() ? std::move(output).value() : ProcessOutput{};
}


// The next read of the child's output as one comparable text.
std::string next_line(ChildProcess& child, std::chrono::milliseconds wait = 5s) {
  using Kind = ChildProcess::LineRead::Kind;
  // read_line takes a point in time, not a duration, so the wait is added to the current time on
  // each call.
  auto read = child.read_line(Clock::now() + wait);
  switch (read.kind) {
    case Kind::line:
      return "line " + read.text;
    case Kind::timed_out:
      return "timed out";
    case Kind::end_of_output:
      return "end of output";
    case Kind::failed:
      break;
  }
  return "failed " + read.text;
}

// At the host's exit, what its long-lived children left running ends: the
// group of one that stops on SIGTERM then, the group of one that ignores it
// a moment later by SIGKILL.
TEST(ChildProcess, GroupsStillRunningAtExitAreEndedTermThenKill) {
  // exec replaces the shell with sleep, so the child itself is the process that SIGTERM ends.
  auto polite = ChildProcess::start({"sh", {"-c", "exec sleep 30"}});
  // An ignored signal stays ignored in the programs the shell starts, so the sleeps ignore SIGTERM
  // too and only SIGKILL ends this group.
  auto stubborn = ChildProcess::start({"sh", {"-c", "trap '' TERM; sleep 30 & wait; sleep 30"}});
  ASSERT_TRUE(polite.ok() && stubborn.ok());
  auto started = std::chrono::steady_clock::now();
  // The first span is the time the children get to end on their own, which the 200 ms lower bound
  // below checks.
  end_child_groups_at_exit(std::chrono::milliseconds(200), std::chrono::milliseconds(500));
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(200)) << "each had its time to end on its own";
  EXPECT_LT(took, std::chrono::seconds(5));
  // wait() still delivers the status after the groups were ended, and its signal tells which of
  // the two steps ended each child.
  auto polite_end = (*polite)->wait();
  auto stubborn_end = (*stubborn)->wait();
  ASSERT_TRUE(polite_end.ok() && stubborn_end.ok());
  EXPECT_EQ(polite_end->signal, SIGTERM);
  EXPECT_EQ(stubborn_end->signal, SIGKILL);
}

TEST(ProcessRunner, ReadsLargeOutputOnBothStreamsWithoutStalling) {
  // 3 MB on stderr before anything on stdout: a reader that drains one pipe
  // to its end before the other would wait forever.
  auto output = run_ok(shell("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; echo -n end >&2"),
                       RunOptions{.time_limit = 20s});
  EXPECT_EQ(output.stdout_bytes.size(), 2'000'000u);
  // 3,000,000 zero bytes and the three letters of "end", which were written after all of stdout.
  EXPECT_EQ(output.stderr_bytes.size(), 3'000'003u);
  EXPECT_TRUE(output.stderr_bytes.ends_with("end"));
  EXPECT_TRUE(output.status.success());
  EXPECT_FALSE(output.timed_out);
}

TEST(ProcessRunner, KeepsAtMostTheCaptureLimitOfEachStream) {
  // Both streams exceed the 16 MiB limit of 16,777,216 bytes, with 40,000,000 and 20,000,000
  // bytes.
  auto output = run_ok(shell("head -c 40000000 /dev/zero; head -c 20000000 /dev/zero >&2; echo -n tail"),
                       RunOptions{.time_limit = 20s});
  EXPECT_EQ(output.stdout_bytes.size(), kCaptureLimit);
  EXPECT_EQ(output.stderr_bytes.size(), kCaptureLimit);
  EXPECT_TRUE(output.stdout_truncated);
  EXPECT_TRUE(output.stderr_truncated);
  // The rest was still read, so the child ran to its end.
  EXPECT_TRUE(output.status.success());

  // Output of exactly the limit is complete: the flag is set only when something was dropped.
  auto exact = run_ok(shell("head -c " + std::to_string(kCaptureLimit) + " /dev/zero"));
  EXPECT_EQ(exact.stdout_bytes.size(), kCaptureLimit);
  EXPECT_FALSE(exact.stdout_truncated);
}

TEST(ProcessRunner, FeedsStandardInputWhileReadingOutput) {
  std::string input;
  // About 4 MB is far more than a pipe holds. cat would block on its output, and then stop
  // reading, if the host wrote all the input before reading anything.
  for (int i = 0; input.size() < 4'000'000; ++i) input += "line " + std::to_string(i) + "\n";
  auto output = run_ok({"cat"}, RunOptions{.stdin_source = StdinSource::input, .input = input});
  EXPECT_EQ(output.stdout_bytes, input);

  // A child that stops reading early is no error and does not end the host.
  auto ignoring = run_ok(shell("exit 0"), RunOptions{.stdin_source = StdinSource::input, .input = input});
  EXPECT_TRUE(ignoring.status.success());

  // Without a stdin source cat must see the end of input at once; otherwise this run would not
  // return.
  auto empty = run_ok({"cat"});
  EXPECT_EQ(empty.stdout_bytes, "");
}

TEST(ProcessRunner, ReportsExitCodesAndSignals) {
  struct Case {
    std::string script;
    std::optional<int> code;
    std::optional<int> signal;
  };
  // An exit sets only the code and a signal sets only the signal. In the last row the shell sends
  // SIGTERM to itself.
  for (const auto& [script, code, signal] : std::vector<Case>{
           {"exit 0", 0, std::nullopt},
           {"exit 3", 3, std::nullopt},
           {"exit 255", 255, std::nullopt},
           {"kill -TERM $$", std::nullopt, SIGTERM},
       }) {
    auto output = run_ok(shell(script));
    EXPECT_EQ(output.status.code, code) << script;
    EXPECT_EQ(output.status.signal, signal) << script;
    // An empty optional does not equal 0, so the row ended by a signal expects success() to be
    // false.
    EXPECT_EQ(output.status.success(), code == 0) << script;
  }
}

TEST(ProcessRunner, TimeLimitKillsTheChildAndItsProcessGroup) {
  auto started = Clock::now();
  // The shell prints the process id of its background sleep before the limit strikes, and output
  // read up to then is kept although the run timed out.
  auto output = run_ok(shell("sleep 30 & echo $!; sleep 30"), RunOptions{.time_limit = 300ms});
  auto elapsed = Clock::now() - started;
  EXPECT_TRUE(output.timed_out);
  EXPECT_EQ(output.status.signal, SIGKILL);
  // Well before the sleeps would end: the limit ended them.
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 15s);
  pid_t background = std::stoi(output.stdout_bytes);
  // The background sleep is the shell's child, not this process's, so it cannot be waited for
  // here. The loop allows about one second (100 times 10 ms) for it to disappear or become a
  // zombie.
  for (int i = 0; i < 100 && !process_ended(background); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(process_ended(background));

  auto plain_started = Clock::now();
  // The same limit on a program started without a shell.
  auto plain = run_ok({"sleep", {"30"}}, RunOptions{.time_limit = 200ms});
  EXPECT_TRUE(plain.timed_out);
  EXPECT_LT(Clock::now() - plain_started, 15s);
}

TEST(ProcessRunner, DoesNotWaitForABackgroundProcessHoldingThePipes) {
  auto started = Clock::now();
  // The background sleep inherits the pipes and keeps them open for 20 seconds, so waiting for the
  // end of output would take that long. The run has to return once the shell itself has exited.
  auto output = run_ok(shell("sleep 20 & echo done"));
  EXPECT_LT(Clock::now() - started, 10s);
  EXPECT_EQ(output.stdout_bytes, "done\n");
  EXPECT_EQ(output.status.code, 0);
  EXPECT_TRUE(output.left_running);
  // Quiet, but still in the child's group.
  EXPECT_TRUE(run_ok(shell("sleep 5 > /dev/null 2>&1 &")).left_running);
  EXPECT_FALSE(run_ok(shell("echo alone")).left_running);
}

TEST(ProcessRunner, MissingProgramAndMissingFolderAreSpawnErrors) {
  auto missing = run_process({"quirel-no-such-program", {"x"}});
  ASSERT_FALSE(missing.ok());
  // The error names the program and the system's reason, while the cause offers the reason alone,
  // for callers that word their own message.
  EXPECT_EQ(missing.error(), "Failed to spawn quirel-no-such-program: No such file or directory (os error 2)");
  EXPECT_TRUE(missing.cause().program_not_found());
  EXPECT_EQ(missing.cause().os_text(), "No such file or directory (os error 2)");

  TempDir folder;
  std::filesystem::path plain_file = folder.write("notes.txt", "echo not a program\n");
  // With no execute bit set the file exists but cannot be started, which must be told apart from a
  // program that was not found.
  std::filesystem::permissions(plain_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto not_executable = run_process({plain_file.string()});
  ASSERT_FALSE(not_executable.ok());
  EXPECT_EQ(not_executable.error(), "Failed to spawn " + plain_file.string() + ": Permission denied (os error 13)");
  EXPECT_FALSE(not_executable.cause().program_not_found());

  // pwd itself exists; the missing working folder alone makes the start fail.
  ProcessSpec in_missing_folder{"pwd"};
  in_missing_folder.cwd = "/nonexistent-quirel-folder";
  EXPECT_FALSE(run_process(in_missing_folder).ok());
}

TEST(ProcessRunner, PassesEnvironmentAndWorkingFolder) {
  testing::ScopedEnv env;
  env.set("QUIREL_TEST_INHERITED", "kept");
  env.set("QUIREL_TEST_DROPPED", "dropped");
  env.set("QUIREL_TEST_REPLACED", "old");
  TempDir folder;
  // The form ${NAME-unset} prints "unset" only if the variable does not exist, so a variable that
  // was merely emptied would fail the comparison.
  auto spec = shell("echo \"$QUIREL_TEST_INHERITED|${QUIREL_TEST_DROPPED-unset}|$QUIREL_TEST_REPLACED|$QUIREL_TEST_ADDED\"; pwd");
  spec.set_env = {{"QUIREL_TEST_REPLACED", "new"}, {"QUIREL_TEST_ADDED", "a=b c"}};
  spec.unset_env = {"QUIREL_TEST_DROPPED"};
  spec.cwd = folder.path();
  auto output = run_ok(spec);
  EXPECT_EQ(output.stdout_bytes, "kept|unset|new|a=b c\n" + folder.path().string() + "\n");

  spec = {"env"};
  spec.set_env = {{"QUIREL_TEST_REPLACED", "new"}};
  auto env_listing = run_ok(spec);
  EXPECT_EQ(env_listing.stdout_bytes.find("QUIREL_TEST_REPLACED=old"), std::string::npos);
  // The leading line feed ties the match to the start of an entry. Searching again from first + 2,
  // just past the Q of that entry, finds only a second entry of the same name, which a shell's own
  // lookup would hide.
  auto first = env_listing.stdout_bytes.find("\nQUIREL_TEST_REPLACED=new\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(env_listing.stdout_bytes.find("QUIREL_TEST_REPLACED=", first + 2), std::string::npos);
}

TEST(ProcessRunner, ChildSeesOnlyItsStandardDescriptors) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  // An inherited descriptor would show up as an extra number: if leaked were 3, ls would open the
  // directory as 4 and list five entries.
  auto output = run_ok({"ls", {"/proc/self/fd"}});
  ::close(leaked);
  std::istringstream lines(output.stdout_bytes);
  std::vector<std::string> fds;
  for (std::string line; std::getline(lines, line);) fds.push_back(line);
  // ls itself holds the directory open as descriptor 3.
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(ProcessRunner, DetachedChildRunsOnItsOwn) {
  TempDir folder;
  auto marker = folder.path() / "opened";
  ASSERT_TRUE(spawn_detached(shell("echo opened > '" + marker.string() + "'")).ok());
  // There is no handle to wait on, so the marker is polled for about two seconds. Only its
  // existence is checked, because the shell creates the file before echo writes to it.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::filesystem::exists(marker));

  // A program that cannot be started is still reported to the caller, although the child is
  // detached.
  auto missing = spawn_detached({"quirel-no-such-opener", {"https://example.invalid"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to spawn quirel-no-such-opener: No such file or directory (os error 2)");
}

TEST(ChildProcess, ExchangesLinesWithALongLivedChild) {
  auto started = ChildProcess::start({"cat"});
  ASSERT_TRUE(started.ok()) << started.error();
  auto& child = *started.value();
  ASSERT_TRUE(child.write("first\nsec").ok());
  EXPECT_EQ(next_line(child), "line first");
  // "sec" has arrived without a line feed, so it is held back and the read times out. The later
  // "ond" completes it, and the next read gives "second" with nothing lost.
  EXPECT_EQ(next_line(child, 100ms), "timed out");
  auto still_running = child.try_wait();
  ASSERT_TRUE(still_running.ok());
  // Success with an empty optional means that the child is still running.
  EXPECT_FALSE(still_running.value().has_value());

  ASSERT_TRUE(child.write("ond\nlast without line feed").ok());
  EXPECT_EQ(next_line(child), "line second");
  // Closing stdin makes cat end. Only then is the unfinished last line handed out, since no line
  // feed can follow any more.
  child.close_stdin();
  EXPECT_EQ(next_line(child), "line last without line feed");
  EXPECT_EQ(next_line(child), "end of output");
  auto status = child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 0);
}

TEST(ChildProcess, ALineLongerThanTheCaptureLimitFails) {
  // 20,000,000 bytes come before the first line feed, so the limit is passed while the line is
  // still incomplete.
  auto started = ChildProcess::start(shell("head -c 20000000 /dev/zero; echo; echo next"));
  ASSERT_TRUE(started.ok());
  auto& child = *started.value();
  EXPECT_EQ(next_line(child, 10s), "failed Output line longer than 16 MiB");
}

TEST(ChildProcess, KillEndsTheChildAndWritesToItFail) {
  // The program itself, not a shell: a shell's own child would keep the
  // pipe open a moment after the shell was reaped.
  auto started = ChildProcess::start({"sleep", {"30"}});
  ASSERT_TRUE(started.ok());
  auto& child = *started.value();
  child.kill();
  auto status = child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);
  // The killed child was the only holder of the pipe's writing end, so the read meets the end of
  // output and does not time out.
  EXPECT_EQ(next_line(child), "end of output");
  // The reader has gone: a broken pipe, not a SIGPIPE that ends the host.
  EXPECT_EQ(child.write("ping\n").error(), "Broken pipe (os error 32)");

  auto missing = ChildProcess::start({"quirel-no-such-server"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.cause().os_text(), "No such file or directory (os error 2)");
}

TEST(ChildProcess, DroppingKillsARunningChild) {
  pid_t pid;
  {
    auto started = ChildProcess::start({"sleep", {"30"}});
    ASSERT_TRUE(started.ok());
    // The process id is copied out because the ChildProcess is destroyed at the end of this block,
    // and that destruction is what must end the sleep.
    pid = started.value()->pid();
  }
  // Two seconds at most, far less than the 30 the sleep would last on its own.
  for (int i = 0; i < 200 && !process_ended(pid); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(process_ended(pid));
}

}  // namespace
}  // namespace quirel
