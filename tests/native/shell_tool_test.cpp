/*
 * Runs command lines through RunShellTool in a temporary workspace and checks the result text, the
 * error flag, the consent events and what was left on disk or still running. A call blocks until
 * its command ends or its consent request is settled, so a test either installs an automatic
 * answer first or makes the call on another thread and answers by request id. Events pile up over
 * one test, which is why request counts are compared before and after a call. Process groups and
 * memory use are read from /proc, so these tests need Linux.
 */
#include "ai/tools/shell_tool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "chat_test_support.h"
#include "framework/process.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::ChatApp;
using testing::TempDir;

// The class of a line is not asked of the tool directly; the test works it out from the result
// text and the number of consent requests.
enum class Seen { RanAtOnce, AskedFirst, Refused };

// Lives in the namespace of Seen so that GoogleTest finds it by argument lookup and a failed
// comparison prints words instead of a number.
std::ostream& operator<<(std::ostream& out, Seen seen) {
  return out << (seen == Seen::RanAtOnce ? "ran at once" : seen == Seen::AskedFirst ? "asked first" : "refused");
}

// Whether any process of the group still runs (a zombie that its new parent
// has not reaped yet does not).
bool group_running(pid_t group) {
  // Entries that are no process have no readable stat line and are skipped below, as is a process
  // that exits during the scan.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so only
    // the last ')' marks where it ends.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    // Skips the parenthesis and the space after it: "7 (my (sh) x) S 1 7" leaves "S 1 7", read as
    // state, parent and group.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    pid_t parent = 0, process_group = 0;
    fields >> state >> parent >> process_group;
    if (process_group == group && state != "Z" && state != "X") return true;
  }
  return false;
}

bool group_gone(pid_t group) {
  // Killed processes take a moment to disappear, so this polls for about a second (100 times 10
  // ms) before the final check decides.
  for (int i = 0; i < 100 && group_running(group); ++i) std::this_thread::sleep_for(10ms);
  return !group_running(group);
}

// Gives 0 when the file is missing or does not start with a number, so 0 means that no pid was
// recorded.
pid_t read_pid(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// GoogleTest builds a new fixture for each test, so events, consent state and workspace start
// afresh there, but they carry over between several run() calls inside one test.
class ShellTool : public ::testing::Test {
 protected:
  ShellTool() { workspace_.write("a.txt", "one\ntwo\n"); }

  // An empty workspace argument stands for the temporary one, so this helper cannot show what
  // happens when no directory is open; that test builds its own context.
  ToolResult run(const std::string& command, const ShellToolLimits& limits = {}, std::string workspace = "") {
    ToolContext context{workspace.empty() ? workspace_.path().string() : workspace, chat_.app(), {}, nullptr};
    auto outcome = RunShellTool(limits).execute(Json{{"command", command}}, context);
    // A different outcome is recorded as a failure here, and std::get then throws, which ends the
    // test.
    EXPECT_TRUE(std::holds_alternative<ToolResult>(outcome));
    return std::get<ToolResult>(outcome);
  }

  // Every consent request is answered at once, as a user clicking would.
  void answer_every_request(bool approved) {
    // The reaction stays installed after this function returns, hence the copy of approved. It
    // must answer with the id from the event, because an answer is matched to its request by that
    // id.
    chat_.events().react([this, approved](const testing::Event& event) {
      if (event.name == "shell-confirm") {
        chat_.app().state<ShellConfirmState>().respond(event.payload["request_id"].get<std::string>(), approved);
      }
    });
  }

  // Counts since the start of the test, not since the last command.
  size_t requests_shown() const {
    size_t count = 0;
    for (const auto& event : chat_.events().all()) count += event.name == "shell-confirm";
    return count;
  }

  // n counts from one: 1 waits for the first request of the test, 2 for the second. If none
  // arrives, the failure is recorded and the id is empty.
  std::string request_id(size_t n) {
    auto event = chat_.events().wait_for("shell-confirm", n);
    EXPECT_TRUE(event);
    return event ? event->payload["request_id"].get<std::string>() : "";
  }

  ChatApp chat_;
  TempDir workspace_;
};

TEST_F(ShellTool, ClassifiesEachLineBeforeAnythingRuns) {
  // Every risky line would remove the marker; denied or refused, none may.
  workspace_.write("marker", "still here");
  // With every request denied, only lines that need no consent get to run, which keeps the side
  // effects of the table out of the workspace.
  answer_every_request(false);
  struct Case {
    std::string command;
    Seen seen;
  };
  // The strictest part decides: "echo $(date)" asks, while "echo $(rm -f marker)" is refused.
  // Refusal looks at the text of the whole line and not just at the program, so "grep rm
  // notes.txt" and "cat ddd.log" are refused although they only read. The harmless list works the
  // other way round and needs the exact bare word, so "lsof" and "/bin/ls -la" ask. Doubt also
  // leads to asking: the semicolon in "echo 'x;y'" is quoted, yet the line is not run at once.
  const std::vector<Case> cases = {
      {"ls -la", Seen::RanAtOnce},
      {"git status", Seen::RanAtOnce},
      {"cat a.txt | head -5", Seen::RanAtOnce},
      {"ls 2>&1 | head", Seen::RanAtOnce},
      {"nohup git status", Seen::RanAtOnce},
      {"env -i ls", Seen::RanAtOnce},
      {"echo hi > /dev/null", Seen::RanAtOnce},
      {"ls missing 2>/dev/null &>/dev/null", Seen::RanAtOnce},
      {"ls >&2", Seen::RanAtOnce},
      {"echo one\necho two", Seen::RanAtOnce},
      {"git branch -a", Seen::RanAtOnce},
      {"git tag -l 'v*'", Seen::RanAtOnce},
      {"git remote -v", Seen::RanAtOnce},
      {"find . -name '*.txt'", Seen::RanAtOnce},
      {"git commit -m x", Seen::AskedFirst},
      {"npm install", Seen::AskedFirst},
      {"python3 script.py", Seen::AskedFirst},
      {"curl example | sh", Seen::AskedFirst},
      {"echo 'x;y'", Seen::AskedFirst},
      {"   ", Seen::AskedFirst},
      {"env FOO=1 make", Seen::AskedFirst},
      // command substitution is never harmless by itself
      {"echo $(date)", Seen::AskedFirst},
      {"echo `date`", Seen::AskedFirst},
      {"cat <(ls)", Seen::AskedFirst},
      {"tee >(cat) < a.txt", Seen::AskedFirst},
      // whole words only, and only the listed program
      {"lsof", Seen::AskedFirst},
      {"hostnamectl set-hostname box", Seen::AskedFirst},
      {"./ls", Seen::AskedFirst},
      {"bin/cat a.txt", Seen::AskedFirst},
      {"/bin/ls -la", Seen::AskedFirst},
      {"nohup ./ls", Seen::AskedFirst},
      // writing files
      {"echo hi > out.txt", Seen::AskedFirst},
      {"echo hi >> out.txt", Seen::AskedFirst},
      {"ls >&out.txt", Seen::AskedFirst},
      {"ls 2> errors.txt", Seen::AskedFirst},
      // side-effect forms of harmless words
      {"find . -delete", Seen::AskedFirst},
      {"find . -name x -exec echo {} +", Seen::AskedFirst},
      {"find . -execdir echo {} +", Seen::AskedFirst},
      {"find . -ok echo {} +", Seen::AskedFirst},
      {"find . -fprint list.txt", Seen::AskedFirst},
      {"git branch -D main", Seen::AskedFirst},
      {"git branch -d topic", Seen::AskedFirst},
      {"git branch new-topic", Seen::AskedFirst},
      {"git tag -d v1", Seen::AskedFirst},
      {"git tag v2", Seen::AskedFirst},
      {"git remote add origin https://example.invalid/r.git", Seen::AskedFirst},
      {"git remote remove origin", Seen::AskedFirst},
      {"git remote rename origin upstream", Seen::AskedFirst},
      {"git remote set-url origin https://example.invalid/r.git", Seen::AskedFirst},
      {"git diff --output=patch.txt", Seen::AskedFirst},
      {"hostname box", Seen::AskedFirst},
      {"date -s 2020-01-01", Seen::AskedFirst},
      // protected locations: their contents would reach the remote model
      {"cat ~/.ssh/id_rsa", Seen::AskedFirst},
      {"head /etc/passwd", Seen::AskedFirst},
      {"ls ../.aws", Seen::AskedFirst},
      {"cat \"$HOME/.config/gh/hosts.yml\"", Seen::AskedFirst},
      // refused outright
      {"sudo ls", Seen::Refused},
      {"git push origin main", Seen::Refused},
      {"echo hi && rm -f marker", Seen::Refused},
      {"grep rm notes.txt", Seen::Refused},
      {"cat ddd.log", Seen::Refused},
      {"/bin/rm -f marker", Seen::Refused},
      {"echo $(rm -f marker)", Seen::Refused},
      {"echo `rm -f marker`", Seen::Refused},
      {"echo $(echo $(rm -f marker))", Seen::Refused},
      {"cat <(rm -f marker)", Seen::Refused},
      {"ls\nrm -f marker", Seen::Refused},
      {"ls & rm -f marker", Seen::Refused},
      {"ls; rm -f marker", Seen::Refused},
      {"ls || rm -f marker", Seen::Refused},
      {"ls | xargs rm -f", Seen::Refused},
  };
  for (const auto& [command, expected] : cases) {
    // Taken before each command because requests from earlier rows stay in the event list.
    size_t asked_before = requests_shown();
    auto result = run(command);
    // The refusal text is tested first, then whether a new request appeared; what remains has run
    // without asking.
    Seen seen = result.content.starts_with("Command blocked for security: ") ? Seen::Refused
                : requests_shown() > asked_before                          ? Seen::AskedFirst
                                                                            : Seen::RanAtOnce;
    EXPECT_EQ(seen, expected) << command;
    if (expected == Seen::Refused) {
      EXPECT_EQ(result.content, "Command blocked for security: '" + command + "'. This command is not allowed.");
      EXPECT_TRUE(result.is_error);
    } else if (expected == Seen::AskedFirst) {
      EXPECT_EQ(result.content, "Command denied by user.") << command;
      EXPECT_TRUE(result.is_error);
      // The user must be shown exactly the line that would run. Reading the last event also
      // requires that nothing is emitted after the request when it is denied.
      EXPECT_EQ(chat_.events().all().back().payload["command"], command);
    } else {
      // A failing exit status is no tool error: "ls missing" with its output discarded still
      // belongs to this branch.
      EXPECT_FALSE(result.is_error) << command;
    }
  }
  // These files would be changed or created by rows such as "rm -f marker", "echo hi > out.txt"
  // and "find . -fprint list.txt", had one of them run.
  EXPECT_EQ(testing::slurp(workspace_ / "marker"), "still here");
  EXPECT_FALSE(std::filesystem::exists(workspace_ / "out.txt"));
  EXPECT_FALSE(std::filesystem::exists(workspace_ / "list.txt"));
}

TEST_F(ShellTool, WordsTheOutcomeOfWhatRan) {
  answer_every_request(true);
  struct Case {
    std::string command;
    std::string text;
  };
  // On success stderr follows under its own label; on failure both streams follow the exit code
  // without one. The python line uses exec to replace the shell, so signal 15 ends the very
  // process the tool started and there is no exit code; a surviving shell would have reported 143
  // (128 + 15). Octal 351 is a lone byte that is not valid UTF-8 and comes back as the replacement
  // character EF BF BD.
  for (const auto& [command, text] : std::vector<Case>{
           {"cat a.txt", "one\ntwo\n"},
           {"echo hi > /dev/null", "(command completed successfully, no output)"},
           {"   ", "(command completed successfully, no output)"},
           {"echo oops >&2", "\n[stderr]: oops\n"},
           {"cat a.txt missing.txt", "Command failed (exit code: Some(1)):\none\ntwo\ncat: missing.txt: No such file or directory\n"},
           {"echo out; echo err >&2", "out\n\n[stderr]: err\n"},
           {"exit 3", "Command failed (exit code: Some(3)):\n"},
           {"exec /usr/bin/python3 -c \"__import__('os').kill(__import__('os').getpid(), 15)\"",
            "Command failed (exit code: None):\n"},
           {"printf 'caf\\351'", "caf\xEF\xBF\xBD"},
       }) {
    auto result = run(command);
    EXPECT_EQ(result.content, text) << command;
    // Even a non-zero exit counts as a finished call; the exit code is told in the text only.
    EXPECT_FALSE(result.is_error) << command;
  }
}

// A command never reads the app's own input (a cat with no file would wait on
// it till the time limit), and one that leaves something running says so.
TEST_F(ShellTool, ReadsNothingFromTheAppsInputAndTellsWhatItLeftRunning) {
  answer_every_request(true);
  // A pipe whose write end stays open but unwritten gives a reader neither data nor end of file,
  // so a cat that inherited it would hang.
  int never_written[2];
  ASSERT_EQ(::pipe(never_written), 0);
  // Keeps the real standard input so that it can be put back before anything is checked.
  int own_input = ::dup(0);
  ::dup2(never_written[0], 0);
  auto result = run("cat");
  ::dup2(own_input, 0);
  for (int fd : {own_input, never_written[0], never_written[1]}) ::close(fd);
  EXPECT_EQ(result.content, "(command completed successfully, no output)");

  // The shell exits at once while its sleep lives on for about three seconds, so the note is added
  // to an otherwise normal success.
  EXPECT_EQ(run("sleep 3 > /dev/null &").content,
            "(command completed successfully, no output)\n[A process it started is still running in the background]");
}

TEST_F(ShellTool, ArgumentChecksComeFirst) {
  // The workspace is missing in every call below, so the "No command provided." results prove that
  // the command is checked before the workspace.
  ToolContext no_workspace{"", chat_.app(), {}, nullptr};
  RunShellTool tool;
  auto text = [&](Json arguments, const ToolContext& context) {
    return std::get<ToolResult>(tool.execute(std::move(arguments), context)).content;
  };
  EXPECT_EQ(text(Json::object(), no_workspace), "No command provided.");
  EXPECT_EQ(text(Json{{"command", 7}}, no_workspace), "No command provided.");
  EXPECT_EQ(text(Json{{"command", ""}}, no_workspace), "No command provided.");
  EXPECT_EQ(text(Json{{"command", "ls"}}, no_workspace),
            "No workspace directory is open. Open a directory first before running shell commands.");
  EXPECT_EQ(tool.name(), "run_shell");
  EXPECT_EQ(tool.input_schema()["required"], Json::array({"command"}));
}

TEST_F(ShellTool, ACommandHoldingANulIsRefusedBeforeAnyoneIsAsked) {
  // Approval is switched on so that a request, if one were raised, would let the command run and
  // leave its file behind.
  answer_every_request(true);
  for (std::string tail : {"touch PWN_NUL_RAN", "ls", "cp a.txt OVERWRITTEN.txt"}) {
    // A C string ends at the NUL, so a shell handed "ls", NUL, " --help" would see only "ls", not
    // the whole command. The NUL is built as a std::string because a plain literal would be cut at
    // the same place.
    auto refused = run(tail + std::string(1, '\0') + " --help");
    EXPECT_EQ(refused.content, "Command contains a NUL character");
    EXPECT_TRUE(refused.is_error);
  }
  EXPECT_EQ(requests_shown(), 0u);
  EXPECT_FALSE(std::filesystem::exists(workspace_ / "PWN_NUL_RAN"));
  EXPECT_FALSE(std::filesystem::exists(workspace_ / "OVERWRITTEN.txt"));
}

TEST_F(ShellTool, ANewRequestSupersedesThePendingOne) {
  // Each call blocks until its request is settled, so both run on their own threads while this one
  // gives the answers.
  auto first = std::async(std::launch::async, [&] { return run("touch first"); });
  // Waiting for the first request before starting the second call fixes which one is replaced.
  std::string first_id = request_id(1);
  auto second = std::async(std::launch::async, [&] { return run("touch second"); });
  std::string second_id = request_id(2);
  auto closed = first.get();
  EXPECT_EQ(closed.content, "Confirmation channel closed unexpectedly.");
  EXPECT_TRUE(closed.is_error);
  // An answer to the request that was replaced reaches nothing.
  chat_.app().state<ShellConfirmState>().respond(first_id, true);
  // Still waiting after 100 ms shows that the late answer did not reach the second request either.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  chat_.app().state<ShellConfirmState>().respond(second_id, true);
  EXPECT_EQ(second.get().content, "(command completed successfully, no output)");
  EXPECT_FALSE(std::filesystem::exists(workspace_ / "first"));
  EXPECT_TRUE(std::filesystem::exists(workspace_ / "second"));
}

TEST_F(ShellTool, ARefusalOrNoAnswerRunsNothing) {
  answer_every_request(false);
  EXPECT_EQ(run("touch denied").content, "Command denied by user.");
  // Removes the automatic denial, so the next request stays open until its limit.
  chat_.events().react(nullptr);
  // Only the waiting time is shortened; the message says 60s whatever limit was passed.
  auto unanswered = run("touch unanswered", ShellToolLimits{.consent = 100ms});
  EXPECT_EQ(unanswered.content, "Command confirmation timed out (60s). Command not executed.");
  EXPECT_TRUE(unanswered.is_error);
  // Approves the expired request, which is the second because the denied command raised the first.
  // The pause after it gives a wrongly started touch time to create its file.
  chat_.app().state<ShellConfirmState>().respond(request_id(2), true);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(workspace_ / "denied"));
  EXPECT_FALSE(std::filesystem::exists(workspace_ / "unanswered"));
}

TEST_F(ShellTool, TheTimeLimitEndsTheWholeProcessGroup) {
  answer_every_request(true);
  auto started = std::chrono::steady_clock::now();
  // $$ is the pid of the shell. One sleep runs in the background and one in the foreground, so
  // ending the shell alone would leave processes behind.
  auto result = run("echo $$ > shell.pid; sleep 40 & sleep 40", ShellToolLimits{.run = 500ms});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(result.content, "Command timed out (30s limit). Process terminated.");
  EXPECT_FALSE(result.is_error);
  pid_t shell = read_pid(workspace_ / "shell.pid");
  // Without a recorded pid the group check below would look at the wrong group.
  ASSERT_GT(shell, 0);
  // The shell's pid serves as the group id, which holds when the shell leads its own process
  // group.
  EXPECT_TRUE(group_gone(shell));
}

// The limit made short: the line ends at it, long before its sleep would.
TEST_F(ShellTool, SleepFortyEndsAtTheTimeLimit) {
  answer_every_request(true);
  ShellToolLimits limits;
  limits.run = 500ms;
  auto started = std::chrono::steady_clock::now();
  auto result = run("echo $$ > shell.pid; sleep 40", limits);
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.content, "Command timed out (30s limit). Process terminated.");
  // The lower bound shows that the line was not cut off early, the upper one that the sleep did
  // not run to its end.
  EXPECT_GE(elapsed, limits.run);
  EXPECT_LT(elapsed, 40s);
  EXPECT_TRUE(group_gone(read_pid(workspace_ / "shell.pid")));
}

// A size of this process from /proc/self/status ("VmRSS", "VmHWM"), in KiB.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon keeps a longer field name with the same beginning from matching. For "VmRSS:
    // 1234 kB", stol skips the blanks and stops before the unit, giving 1234.
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  ADD_FAILURE() << "no " << field << " in /proc/self/status";
  return 0;
}

TEST_F(ShellTool, HundredMegabytesOfOutputStayWithinTheCaptureLimit) {
  // The peak starts again from the present size, so that what a test before
  // this one in the same process held cannot hide what this run takes.
  std::ofstream reset("/proc/self/clear_refs");
  // On Linux, writing 5 to clear_refs resets the peak resident size that VmHWM reports.
  reset << "5";
  // Closing flushes the buffered write, so a refusal by the kernel shows in the stream state
  // checked next.
  reset.close();
  ASSERT_TRUE(reset) << "the peak resident size could not be reset";
  long before = status_kib("VmRSS");
  auto result = run("head -c 100000000 /dev/zero");
  // Compares the peak during the run with the size before it, so memory already freed again still
  // counts.
  long grown_mib = (status_kib("VmHWM") - before) / 1024;
  std::string note = "\n[Output truncated: only the first 16 MiB of each stream were kept]";
  // The content is exactly the kept bytes plus the note: head writes nothing to stderr, and the
  // zero bytes are kept one for one.
  ASSERT_EQ(result.content.size(), quirel::kCaptureLimit + note.size());
  EXPECT_TRUE(result.content.ends_with(note));
  // The full output is about 95 MiB, so holding all of it would break this bound, while several
  // copies of the 16 MiB kept still fit.
  EXPECT_LT(grown_mib, 80);
}

}  // namespace
}  // namespace quirel
