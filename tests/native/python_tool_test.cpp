#include "ai/tools/python_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ai/chat/shell_confirm.h"
#include "ai/tools/command_sandbox.h"
#include "ai/tools/python_screen.h"
#include "python_setup/setup.h"
#include "python_runtime_support.h"

namespace quirel {
namespace {

using namespace std::chrono_literals;
using testing::PythonApp;
using testing::TempDir;

// Whether a live process has `text` in its command line.
bool process_mentions(const std::string& text) {
  // Entries that are not processes have no such files; the streams then read nothing and cannot
  // match.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    // Arguments in cmdline are separated by zero bytes, so `text` is found only if it lies within
    // one argument.
    std::string line((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::ifstream stat(entry.path() / "stat");
    std::string fields;
    std::getline(stat, fields);
    // The state letter stands two characters after the parenthesis that closes the program's name.
    // The name may hold parentheses itself, as in "42 (a) b) Z 1", so the last one is looked for.
    // A zombie has already ended and does not count.
    bool zombie = fields.rfind(')') != std::string::npos && fields.substr(fields.rfind(')') + 2, 1) == "Z";
    if (!zombie && line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Each test gets a temporary folder of its own, to see the script files.
class PythonTool : public ::testing::Test {
 protected:
  // The members are built before the body changes TMPDIR, and archive_ before python_, which needs
  // its digest.
  PythonTool() : archive_(testing::tar_gz(testing::runtime_entries())), python_(sha256_hex(archive_)) {
    const char* old = std::getenv("TMPDIR");
    // Copied at once, since setenv may make the pointer from getenv invalid. An unset variable is
    // kept as an empty string, which the destructor turns back into unset.
    old_tmpdir_ = old ? old : "";
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
  }
  // The variable belongs to the whole process: left alone, it would point later tests at a folder
  // that is gone. This body runs before temp_ is destroyed.
  ~PythonTool() override {
    if (old_tmpdir_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    }
  }

  // Returns void because ASSERT_TRUE needs that. It uses up one scripted reply and leaves its
  // request and events in the record.
  void install_runtime() {
    python_.server().script(PythonApp::archive_reply(archive_));
    ASSERT_TRUE(do_setup(python_.app()).ok());
  }

  // Executes the tool directly and expects a finished result; another kind of outcome fails the
  // check and then makes std::get throw. An empty `workspace` stands for none.
  ToolResult run(const std::string& code, const std::string& workspace,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    ToolContext context{workspace, python_.app(), {}, nullptr};
    auto outcome = RunPythonTool(limit).execute(Json{{"code", code}}, context);
    EXPECT_TRUE(std::holds_alternative<ToolResult>(outcome));
    return std::get<ToolResult>(outcome);
  }

  // Script files are made in TMPDIR under this prefix; the tool has to remove them however the run
  // ends.
  bool script_files_left() const {
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
      if (entry.path().filename().string().starts_with("quirel_py_")) return true;
    }
    return false;
  }

  TempDir temp_;
  TempDir workspace_;
  std::string old_tmpdir_;
  std::string archive_;
  PythonApp python_;
};

// No runtime is installed beforehand: the run itself has to download it, once, and then go on to
// the script.
TEST_F(PythonTool, SetsUpAMissingRuntimeThenRunsTheScriptInTheWorkspace) {
  python_.server().script(PythonApp::archive_reply(archive_));
  auto result = run("import os\nprint('hi')\nprint(os.getcwd())", workspace_.path().string());
  EXPECT_EQ(result.content, "hi\n" + workspace_.path().string() + "\n");
  EXPECT_FALSE(result.is_error);
  auto events = python_.events().all();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload["status"], "done");
  EXPECT_EQ(python_.server().requests().size(), 1u);
  EXPECT_FALSE(script_files_left());
}

TEST_F(PythonTool, WordsEachOutcome) {
  install_runtime();
  struct Case {
    std::string code;
    std::string text;
  };
  // SIGTERM is 15, so the signal case gives 128 + 15 = 143. The lone byte E9 is not valid UTF-8
  // and comes back as the replacement character, EF BF BD.
  for (const auto& [code, text] : std::vector<Case>{
           {"x = 1", "(execution successful, no output)"},
           {"import sys\nprint('out')\nsys.exit(3)", "Python execution failed (exit code: Some(3))\nout\n"},
           {"import sys\nprint('out')\nprint('warn', file=sys.stderr)", "out\n\n[stderr]: warn\n"},
           // The sandbox reports a signal as the shell does: 128 and its number.
           {"import signal\nsignal.raise_signal(signal.SIGTERM)", "Python execution failed (exit code: Some(143))\n"},
           {"import sys\nsys.stdout.buffer.write(b'caf\\xe9')", "caf\xEF\xBF\xBD"},
       }) {
    auto result = run(code, workspace_.path().string());
    EXPECT_EQ(result.content, text) << code;
    // A script that fails is still an ordinary answer of the tool; the error mark stays off,
    // unlike for blocked code.
    EXPECT_FALSE(result.is_error);
  }
  EXPECT_FALSE(script_files_left());
}

TEST_F(PythonTool, TracebacksNameTheScriptAndTheModelsOwnLineNumbersPlus31) {
  install_runtime();
  auto result = run("raise ValueError('bad input')", workspace_.path().string());
  EXPECT_FALSE(result.is_error);
  EXPECT_TRUE(result.content.starts_with("Python execution failed:\nTraceback (most recent call last):\n"))
      << result.content;
  // The tool puts 31 lines before the code, so its first line is reported as 32. A change in the
  // number of those lines shows up here.
  EXPECT_NE(result.content.find("  File \"<script>\", line 32, in <module>\n"), std::string::npos) << result.content;
  EXPECT_TRUE(result.content.ends_with("ValueError: bad input\n"));
  // The name of the temporary script must not show in the answer, as <script> has taken its place.
  EXPECT_EQ(result.content.find("quirel_py_"), std::string::npos);
}

TEST_F(PythonTool, TheWriteGuardHoldsForAnyWorkspaceName) {
  install_runtime();
  TempDir parent;
  // Quotes, a newline, a backslash, a tab and a byte that is not UTF-8 would each break a Python
  // string if the name were pasted into the script unescaped.
  auto real = parent.mkdir("it's a \"folder\"\nwith\\odd\tname \xff");
  std::filesystem::create_directory_symlink(real, parent.path() / "linked");
  // The code uses sys without importing it, so the lines put before it must do that. The last
  // print is the code's sixth line, hence 31 + 6 = 37 below.
  std::string code =
      "open('inside.txt', 'w').write('kept')\n"
      "try:\n"
      "    open(" + std::string("'") + temp_.path().string() + "/outside.txt', 'w')\n"
      "except PermissionError as e:\n"
      "    print(e)\n"
      "print(sys._getframe().f_lineno)\n";
  // The second name is a link to the same folder: the guard must allow writes there too.
  for (const auto& workspace : std::vector<std::string>{real, (parent.path() / "linked").string()}) {
    SCOPED_TRACE(workspace);
    auto result = run(code, workspace);
    // These are the guard's own words, which show that it refused the write before the system was
    // asked.
    EXPECT_EQ(result.content, "Cannot write outside workspace: " + temp_.path().string() + "/outside.txt\n37\n");
    EXPECT_EQ(testing::slurp(std::filesystem::path(real) / "inside.txt"), "kept");
    // Removed so that the run through the link has to write the file itself.
    std::filesystem::remove(std::filesystem::path(real) / "inside.txt");
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "outside.txt"));
  }
}

TEST_F(PythonTool, WithoutAWorkspaceTheGuardIsOffButTheSandboxKeepsTheDisk) {
  install_runtime();
  auto target = temp_.path() / "anywhere.txt";
  // The script reads back what it wrote, so the write worked as far as it can tell; the file must
  // still be missing from the real disk.
  auto result = run("open('" + target.string() + "', 'w').write('free')\nprint(open('" + target.string() + "').read())", "");
  EXPECT_EQ(result.content, "free\n");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(PythonTool, TheSandboxRefusesWritesOutsideTheWorkspaceAndHidesSecrets) {
  install_runtime();
  TempDir home;
  home.write(".ssh/id_rsa", "SECRET KEY\n");
  // Replaces the application's sandbox before the run, so that the home it hides is a test folder
  // and not the real one.
  python_.app().state<CommandSandboxState>().sandbox = std::make_shared<CommandSandbox>(
      CommandSandbox::Settings{std::getenv("PATH"), SandboxPlaces{home.path(), {home.path() / "app"}}});
  struct Case {
    std::string code;
    std::string failure;  // what the failure text holds
  };
  // The first script writes to the home without an error and fails only at /usr, with the system's
  // message rather than the guard's. Its made.txt must still not appear in the real home, which is
  // checked after the loop.
  for (const auto& [code, failure] : std::vector<Case>{
           // the home is an empty one of the sandbox's own, gone after the run
           {"import pathlib\npathlib.Path('" + (home / "made.txt") + "').write_text('x')\n"
            "pathlib.Path('/usr/quirel-made.txt').write_text('x')",
            "Read-only file system"},
           {"print(open('" + (home / ".ssh/id_rsa") + "').read())", "No such file or directory"},
       }) {
    auto result = run(code, workspace_.path().string());
    EXPECT_TRUE(result.content.starts_with("Python execution failed:\n")) << result.content;
    EXPECT_NE(result.content.find(failure), std::string::npos) << result.content;
    EXPECT_EQ(result.content.find("SECRET"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(home / "made.txt"));
}

// Without the network gate a script could reach this machine's services:
// it runs only when the user allows it, and the log says why once.
TEST_F(PythonTool, WithoutTheNetworkGateAScriptAsksFirst) {
  install_runtime();
  TempDir home;
  std::vector<std::string> logged;
  CommandSandbox::Settings settings{std::getenv("PATH"), SandboxPlaces{home.path(), {home.path() / "app"}},
                                    [&](std::string why) { logged.push_back(std::move(why)); }};
  // The parent folder does not exist, so the gate cannot be made and the sandbox has to do without
  // it.
  settings.gate_parent = home.path() / "missing";
  python_.app().state<CommandSandboxState>().sandbox = std::make_shared<CommandSandbox>(std::move(settings));
  // Answers each confirmation with a refusal as soon as it is announced. Without an answer,
  // nothing here would end the tool's wait for the user.
  python_.events().react([&](const testing::Event& event) {
    if (event.name == "shell-confirm") {
      python_.app().state<ShellConfirmState>().respond(event.payload["request_id"].get<std::string>(), false);
    }
  });
  // Two runs, to tell asking from logging: both are denied, while the reason is logged once.
  for (int i = 0; i < 2; ++i) {
    auto result = run("open('ran.txt', 'w').write('ran')", workspace_.path().string());
    EXPECT_EQ(result.content, "Command denied by user.");
  }
  EXPECT_FALSE(std::filesystem::exists(workspace_.path() / "ran.txt"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged.front().starts_with("network gate unavailable: cannot make the network gate's folder"))
      << logged.front();
}

TEST_F(PythonTool, ScreeningRefusesBeforeAnythingIsSetUpOrWritten) {
  struct Case {
    std::string code;
    std::string reason;  // empty: the code passes
  };
  // The text is searched, not parsed: an import in a comment counts, and importlib is also found
  // at the start of a longer name. With several matches one reason is given, as for os.system
  // before eval. Names that merely end in eval or exec, and a method such as df.eval, pass.
  for (const auto& [code, reason] : std::vector<Case>{
           {"import subprocess", "Module 'subprocess' is not allowed for security reasons"},
           {"x = 1  # from importlib import y", "Module 'importlib' is not allowed for security reasons"},
           {"import importlib_metadata", "Module 'importlib' is not allowed for security reasons"},
           {"__import__(\"multiprocessing\")", "Module 'multiprocessing' is not allowed for security reasons"},
           {"import os\nos.system('ls'); eval('1')", "'os.system' is not allowed for security reasons"},
           {"os.execv('/bin/sh', [])", "'os.exec' is not allowed for security reasons"},
           {"eval('1+1')", "Standalone 'eval()' is not allowed. Use library-specific methods instead."},
           {"x = exec(s)", "Standalone 'exec()' is not allowed. Use library-specific methods instead."},
           {"(compile(a))", "Standalone 'compile()' is not allowed. Use library-specific methods instead."},
           {"print(__builtins__)", "'__builtins__' is not allowed for security reasons"},
           {"globals()['x']", "'globals()[' is not allowed for security reasons"},
           {"__quirel_builtin_open__('x', 'w')", "'__quirel_builtin_open__' is not allowed for security reasons"},
           {"result = df.eval('a+b')", ""},
           {"literal_eval(s); my_exec(cmd); eval (x)", ""},
           {"", ""},
       }) {
    EXPECT_EQ(SandboxConfig(workspace_.path().string()).validate_code(code).value_or(""), reason) << code;
    // Code that passes is not run, because that would start a set-up and spoil the checks after
    // the loops.
    if (reason.empty()) continue;
    auto result = run(code, workspace_.path().string());
    EXPECT_EQ(result.content, "Code blocked for security: " + reason);
    EXPECT_TRUE(result.is_error);
  }
  // Blank code passes the screening but is answered with a request for code, without the error
  // mark.
  for (std::string blank : {"", "  \n\t\n"}) {
    auto result = run(blank, workspace_.path().string());
    EXPECT_EQ(result.content, "Please provide Python code to execute");
    EXPECT_FALSE(result.is_error);
  }
  // No event, request or script file after all these runs: the refusals come before the set-up and
  // before anything is written.
  EXPECT_TRUE(python_.events().all().empty());
  EXPECT_TRUE(python_.server().requests().empty());
  EXPECT_FALSE(script_files_left());
}

TEST_F(PythonTool, ASetUpAlreadyRunningIsReportedAtOnce) {
  auto& state = python_.app().state<PythonSetupState>();
  // Set by hand in place of a real set-up that is running, and cleared after the run, since
  // nothing else would do so.
  state.in_progress = true;
  auto result = run("print('hi')", workspace_.path().string());
  state.in_progress = false;
  EXPECT_EQ(result.content, "Python environment setup failed: Python environment setup already in progress");
  EXPECT_FALSE(result.is_error);
  EXPECT_TRUE(python_.server().requests().empty());
}

TEST_F(PythonTool, TheTimeLimitEndsTheInterpreter) {
  install_runtime();
  // The limit is a few times what a short script takes here and now, so that
  // the endless one has surely started when it is reached, however loaded
  // the machine.
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run("print('up')", workspace_.path().string()).content, "up\n");
  // The time measured covers a whole short run: one of 400 ms gives a limit of 1200 ms.
  auto limit = 3 * std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  auto result = run("import os\nopen('started', 'w').write('yes')\nwhile True:\n    pass",
                    workspace_.path().string(), limit);
  EXPECT_EQ(result.content, "Python execution timed out (30s limit). The process has been terminated.");
  // The file proves that the script was running when time ran out, so it was the endless loop that
  // was ended and not a slow start.
  EXPECT_EQ(testing::slurp(workspace_ / "started"), "yes");
  // The interpreter has a process number of its own sandbox, so it is
  // found by its script, which lies in this test's temporary folder.
  EXPECT_FALSE(process_mentions(temp_.path().string()));
  EXPECT_FALSE(script_files_left());
}

TEST(PythonErrors, ScriptPathsBecomeScriptAndReplacementCharactersQuestionMarks) {
  // The whole path is replaced, folders included, whether it is in double quotes, single quotes or
  // bare. The bytes EF BF BD are the replacement character.
  EXPECT_EQ(clean_python_errors("  File \"/tmp/x/quirel_py_1234.py\", line 32\nat 'quirel_py_9.py' and quirel_py_7.py\xEF\xBF\xBD"),
            "  File \"<script>\", line 32\nat '<script>' and <script>?");
  // Without the ".py" end the text is not taken for a script path and stays as it is.
  EXPECT_EQ(clean_python_errors("quirel_py_ without an end"), "quirel_py_ without an end");
}

}  // namespace
}  // namespace quirel
