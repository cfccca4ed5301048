// Terminal sessions against a real /bin/sh on a pseudo-terminal, with a
// private HOME, transcript folder and temporary folder per test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <set>
#include <thread>

#include "framework/utf8.h"
#include "scoped_env.h"
#include "terminal/pty_state.h"
#include "workspace_test_support.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// EVP_DecodeBlock turns every 4 characters into 3 bytes and counts padding as zero bytes, so those
// are cut off afterwards. For "aGk=" it reports 3 bytes; one "=" leaves 2, "hi".
std::string base64_decode(const std::string& text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                               reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  EXPECT_GE(length, 0) << "not base64: " << text;
  size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  bytes.resize(static_cast<size_t>(std::max(length, 0)) - padding);
  return bytes;
}

// Everything the sessions sent, per session.
class Events final : public EventSink {
 public:
  // Not owned: the test's sessions end before it does.
  PtyEventSink sink() { return PtyEventSink(PtyEventSink(), this); }

  // Sessions may report while the test thread waits, so both maps are touched only under the
  // mutex. Data is decoded and appended, which lets a wait find text that arrived split over
  // several events.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    std::string id = payload.at("session_id");
    if (event == "pty-data") {
      output_[id] += base64_decode(payload.at("data"));
    } else if (event == "pty-exit") {
      exited_.insert(id);
    }
    // Waiters check their own condition again after each wake-up, so one signal serves output,
    // size and exit alike.
    changed_.notify_all();
  }

  // Searches all output since the session began, so text that arrived before the call counts too.
  // A test must therefore wait for text that has not appeared earlier. Returns false when the
  // limit passes.
  bool wait_for_output(const std::string& id, std::string_view text, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return output_[id].find(text) != std::string::npos; });
  }
  // Counts decoded bytes, the unit in which the tests acknowledge output, not base64 characters.
  bool wait_for_size(const std::string& id, size_t size, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return output_[id].size() >= size; });
  }
  size_t size(const std::string& id) {
    std::lock_guard lock(mutex_);
    return output_[id].size();
  }
  // Exits are never forgotten, so an id used for a second session would count as ended at once.
  bool wait_for_exit(const std::string& id, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return exited_.count(id) > 0; });
  }
  std::string output(const std::string& id) {
    std::lock_guard lock(mutex_);
    return output_[id];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> output_;
  std::set<std::string> exited_;
};

// Mirrors "tr a-z A-Z" in the shell: only ASCII letters move, by the 32 between the two cases.
std::string ascii_upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

// With WNOHANG, waitpid returns 0 while a child still runs and a process id when it collects an
// ended one. Only -1 with ECHILD means that no child, running or zombie, is left. It looks at the
// whole test process, not at one session.
bool no_child_left() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// A folder that does not exist gives an empty list instead of an exception. The order is whatever
// the file system returns.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) files.push_back(entry.path());
  return files;
}

class TerminalSessionTest : public ::testing::Test {
 protected:
  // The environment is set before the first spawn, since HOME, SHELL and TMPDIR must point to the
  // test's own places by then.
  TerminalSessionTest() {
    env_.set("HOME", dir_.mkdir("home"));
    env_.set("SHELL", "/bin/sh");
    env_.set("TMPDIR", dir_.mkdir("tmp"));
    state_ = std::make_unique<PtyState>(dir_.path() / "logs");
  }

  Status spawn(const std::string& id, std::optional<std::vector<EnvVar>> env_vars = std::nullopt) {
    return state_->spawn(id, dir_ / "home", env_vars, events_.sink());
  }
  // ASSERT_TRUE needs a function returning void. A failure leaves only this helper; the calling
  // test goes on.
  void type(const std::string& id, std::string_view text) { ASSERT_TRUE(state_->write(id, text)); }
  fs::path logs() const { return dir_.path() / "logs"; }

  TempDir dir_;
  testing::ScopedEnv env_;
  Events events_;
  // Declared last so that it is destroyed first: the sessions end while the event sink, the
  // environment and the folders still exist.
  std::unique_ptr<PtyState> state_;
};

TEST_F(TerminalSessionTest, ShellRunsTypedInputReportsItsSizeAndKeepsAClosedTranscript) {
  ASSERT_TRUE(spawn("s1"));
  // The terminal echoes what is typed, so the awaited text must differ from the command. The echo
  // holds "$((40+2))"; only the shell's answer holds "sum=42". Other tests use the same trick.
  type("s1", "echo sum=$((40+2)) term=$TERM\n");
  ASSERT_TRUE(events_.wait_for_output("s1", "sum=42 term=xterm-256color"));
  ASSERT_TRUE(state_->resize("s1", 100, 30));
  type("s1", "stty size\n");
  // resize takes columns first, while stty prints rows first.
  ASSERT_TRUE(events_.wait_for_output("s1", "30 100"));

  type("s1", "exit\n");
  ASSERT_TRUE(events_.wait_for_exit("s1"));
  // An ended shell keeps its place until it is killed; writes now fail.
  EXPECT_EQ(state_->size(), 1u);
  EXPECT_EQ(spawn("s1").error(), "Session already exists");
  state_->kill("s1");
  EXPECT_EQ(state_->size(), 0u);
  EXPECT_TRUE(no_child_left());

  auto files = files_in(logs());
  ASSERT_EQ(files.size(), 1u);
  std::string text = testing::slurp(files[0]);
  EXPECT_TRUE(text.starts_with("# version: 1\n# session: s1\n# started: ")) << text;
  // The provider line is empty because no variables were passed, and a blank line ends the header.
  EXPECT_NE(text.find("\n# provider: \n# cwd: " + (dir_ / "home") + "\n\n"), std::string::npos);
  EXPECT_NE(text.find("sum=42"), std::string::npos);
  EXPECT_TRUE(text.ends_with("+00:00\n"));
  EXPECT_NE(text.rfind("\n# closed: "), std::string::npos);
  struct stat attributes {};
  ASSERT_EQ(::stat(files[0].c_str(), &attributes), 0);
  // Closing leaves the file readable for its owner and writable for nobody.
  EXPECT_EQ(attributes.st_mode & 0777, 0400u);
}

TEST_F(TerminalSessionTest, KillEndsARunningShellWithItsJobsAndStillReportsTheExit) {
  ASSERT_TRUE(spawn("busy"));
  // A background job keeps the terminal open after the shell has gone.
  type("busy", "sleep 60 & echo started; sleep 61\n");
  // The line ending matters: the echoed command contains "started;", while the output is followed
  // by the "\r\n" the terminal makes of a newline.
  ASSERT_TRUE(events_.wait_for_output("busy", "started\r\n"));
  auto began = std::chrono::steady_clock::now();
  state_->kill("busy");
  // Long before the jobs' minute is up.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
  EXPECT_TRUE(events_.wait_for_exit("busy"));
  EXPECT_TRUE(no_child_left());
  // After the kill the id is unknown, which differs from a shell that ended by itself and keeps
  // its place.
  EXPECT_EQ(state_->write("busy", "x").error(), "Session not found");
}

// Output the window has not acknowledged stays in the terminal, where the
// program waits and Ctrl+C still reaches it at once.
TEST_F(TerminalSessionTest, AFloodPausesUntilTheWindowAcknowledgesItAndStopsAtCtrlC) {
  ASSERT_TRUE(spawn("flood"));
  type("flood", "yes\n");
  ASSERT_TRUE(events_.wait_for_size("flood", PTY_UNACKED_HIGH));
  // Gives data already on its way time to arrive, so that the two sizes compared below are both
  // taken after the pause.
  std::this_thread::sleep_for(300ms);
  size_t paused = events_.size("flood");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events_.size("flood"), paused) << "output went on without acknowledgement";
  // The mark may be overshot by one chunk at most.
  EXPECT_LE(paused, PTY_UNACKED_HIGH + PTY_BEHIND_CHUNK);

  // Leaves exactly PTY_UNACKED_LOW bytes unacknowledged, the level at which reading has to resume.
  ASSERT_TRUE(state_->acknowledge("flood", paused - PTY_UNACKED_LOW));
  ASSERT_TRUE(events_.wait_for_size("flood", paused + 1)) << "the reader did not go on";
  // Byte 3 is Ctrl+C, which the terminal turns into an interrupt for yes.
  type("flood", "\x03");
  // A generous amount, 2^30 bytes, covers whatever the flood left over, so the output of the next
  // command is not held back.
  ASSERT_TRUE(state_->acknowledge("flood", 1 << 30));
  type("flood", "echo after-$((6*7))\n");
  EXPECT_TRUE(events_.wait_for_output("flood", "after-42"));
  EXPECT_EQ(state_->acknowledge("gone", 1).error(), "Session not found");
}

TEST_F(TerminalSessionTest, SessionWithoutInputLeavesNoTranscript) {
  ASSERT_TRUE(spawn("quiet", std::vector<EnvVar>{}));
  // Nothing was typed, so a space can only come from the shell itself, normally its prompt. The
  // transcript exists from the start and is removed on kill when no input followed.
  ASSERT_TRUE(events_.wait_for_output("quiet", " "));
  ASSERT_EQ(files_in(logs()).size(), 1u);
  state_->kill("quiet");
  EXPECT_TRUE(files_in(logs()).empty());
  // An empty write still counts as input.
  ASSERT_TRUE(spawn("empty-write"));
  ASSERT_TRUE(state_->write("empty-write", ""));
  state_->kill("empty-write");
  EXPECT_EQ(files_in(logs()).size(), 1u);
}

TEST_F(TerminalSessionTest, TwentySessionsAtMostAndExitedOnesCount) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(spawn("t" + std::to_string(i))) << i;
  type("t0", "exit\n");
  ASSERT_TRUE(events_.wait_for_exit("t0"));
  // t0 has ended but still holds its place, so t20 would be the twenty-first. Killing t0 frees the
  // place.
  EXPECT_EQ(spawn("t20").error(), "Maximum 20 terminals allowed");
  state_->kill("t0");
  EXPECT_TRUE(spawn("t20"));
  // Destroying the state with twenty sessions left has to end and collect all their processes.
  state_.reset();
  EXPECT_TRUE(no_child_left());
}

// Blocked names match in any case, and the message repeats the spelling given. Letters outside
// ASCII are accepted.
TEST_F(TerminalSessionTest, VariableNamesAreCheckedBeforeAnythingStarts) {
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"ld_preload", "Environment variable 'ld_preload' is not allowed"},
      {"BASH_ENV", "Environment variable 'BASH_ENV' is not allowed"},
      {"Prompt_Command", "Environment variable 'Prompt_Command' is not allowed"},
      {"MY-VAR", "Invalid environment variable name"},
      {"A B", "Invalid environment variable name"},
      {"\xC3\x84PFEL_1", ""},
  };
  for (const auto& c : cases) {
    // The valid OK comes first, which shows that one bad name refuses the whole spawn.
    auto spawned = spawn("v", std::vector<EnvVar>{{"OK", "1"}, {c.name, "x"}});
    EXPECT_EQ(spawned ? "" : spawned.error(), c.error) << c.name;
    // Frees the id after an accepted case; after a refused one there is nothing to kill.
    state_->kill("v");
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(TerminalSessionTest, VariablesReachTheShellAndOnlyTheirNamesTheTranscript) {
  // A TERM passed in replaces the xterm-256color seen in the first test.
  ASSERT_TRUE(spawn("p", std::vector<EnvVar>{{"FIRST", "one two"}, {"TERM", "dumb"}}));
  type("p", "printf '<%s|%s>\\n' \"$FIRST\" \"$TERM\"\n");
  ASSERT_TRUE(events_.wait_for_output("p", "<one two|dumb>"));
  state_->kill("p");
  std::string text = testing::slurp(files_in(logs()).at(0));
  // An ellipsis stands where each value would be, and the names keep the order given.
  EXPECT_NE(text.find("# provider: FIRST=\u2026, TERM=\u2026\n"), std::string::npos);
}

TEST_F(TerminalSessionTest, SourcedExportsSetValuesThatNeverShowOrStayOnDisk) {
  ASSERT_TRUE(spawn("secret"));
  ASSERT_TRUE(events_.wait_for_output("secret", " "));
  // Typed as the user would have: "$HOME" expands, the quote stays.
  ASSERT_TRUE(state_->type_exports("secret", {{"API_TOKEN", "topsecret:$HOME:\"q"}}));
  // Printing in upper case separates the two sources: "TOPSECRET" proves the variable was set,
  // while "topsecret" could only come from the export being shown.
  type("secret", "printf '%s\\n' \"$API_TOKEN\" | tr a-z A-Z\n");
  std::string expected = "TOPSECRET:" + ascii_upper((dir_ / "home")) + ":\"Q";
  ASSERT_TRUE(events_.wait_for_output("secret", expected)) << events_.output("secret");
  EXPECT_EQ(events_.output("secret").find("topsecret"), std::string::npos);
  // TMPDIR points here, so a file left over from passing the exports would be found.
  EXPECT_TRUE(files_in(dir_.path() / "tmp").empty());
  EXPECT_EQ(state_->type_exports("secret", {{"BAD NAME", "x"}}).error(), "Invalid environment variable name");
  state_->kill("secret");
  std::string text = testing::slurp(files_in(logs()).at(0));
  EXPECT_EQ(text.find("topsecret"), std::string::npos);
  // The shell's output is still recorded; only the typed export stays out.
  EXPECT_NE(text.find("TOPSECRET"), std::string::npos);
}

TEST_F(TerminalSessionTest, ShellAndFolderFailures) {
  {
    testing::ScopedEnv empty_shell;
    empty_shell.set("SHELL", "");
    // An empty SHELL is used as it is and fails, whereas an unset one falls back to /bin/sh below.
    // A missing working folder gives the same message as a missing shell.
    EXPECT_EQ(spawn("a").error(), "Failed to spawn shell: No such file or directory (os error 2)");
  }
  EXPECT_EQ(state_->spawn("b", dir_ / "missing", std::nullopt, events_.sink()).error(),
            "Failed to spawn shell: No such file or directory (os error 2)");
  {
    testing::ScopedEnv shell_and_lang;
    shell_and_lang.set("SHELL", std::nullopt);
    shell_and_lang.set("LANG", "");
    ASSERT_TRUE(spawn("c"));
    type("c", "echo \"[$0][$LANG]\"\n");
    EXPECT_TRUE(events_.wait_for_output("c", "[/bin/sh][en_US.UTF-8]"));
  }
  // Only "c" counts; failed spawns take no place.
  EXPECT_EQ(state_->size(), 1u);
  EXPECT_EQ(state_->write("none", "x").error(), "Session not found");
  EXPECT_EQ(state_->resize("none", 80, 24).error(), "Session not found");
  // Killing an unknown id does nothing.
  state_->kill("none");
}

TEST_F(TerminalSessionTest, ExitCleanUpKillsEverySessionAndKeepsTranscriptsOpen) {
  ASSERT_TRUE(spawn("x1"));
  ASSERT_TRUE(spawn("x2"));
  type("x1", "echo kept-$((1))\n");
  ASSERT_TRUE(events_.wait_for_output("x1", "kept-1"));
  state_->kill_all_at_exit();
  EXPECT_EQ(state_->size(), 0u);
  EXPECT_TRUE(no_child_left());
  auto files = files_in(logs());
  ASSERT_EQ(files.size(), 2u);
  // x2 had no input, yet its transcript stays, unlike after kill. Without a closing line the
  // listing later marks such files as recovered.
  for (const auto& file : files) EXPECT_EQ(testing::slurp(file).find("# closed:"), std::string::npos);
}

}  // namespace
}  // namespace quirel
