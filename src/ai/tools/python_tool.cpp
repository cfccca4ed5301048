/*
 * Runs the assistant's Python code and words the result. execute screens the code, puts the
 * prelude in front, sets up the runtime if it is not installed and passes everything to
 * run_script. That writes a temporary script, runs it in the command sandbox, or after the user's
 * consent without one, and turns the process result into text through outcome_text. The flag in a
 * ToolResult is true here only when the screen or the consent question stops the run.
 */
#include "ai/tools/python_tool.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ai/chat/shell_confirm.h"
#include "ai/tools/command_sandbox.h"
#include "ai/tools/process_text.h"
#include "ai/tools/python_screen.h"
#include "framework/files.h"
#include "framework/ids.h"
#include "framework/text.h"
#include "framework/utf8.h"
#include "python_setup/runtime.h"
#include "python_setup/setup.h"

namespace quirel {

namespace {

namespace fs = std::filesystem;

// Both the script's file name and the search in clean_python_errors use this, so the two stay in
// step.
constexpr std::string_view kScriptPrefix = "quirel_py_";

// Created new (never through an existing name) and readable by the owner
// only. The error is the system's text.
Status write_new_file(const fs::path& path, std::string_view contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  while (!contents.empty()) {
    ssize_t n = ::write(fd, contents.data(), contents.size());
    // An interrupted write is tried again; a partial one goes on with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept because close may change errno.
      int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    contents.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
  return ok();
}

// How a script runs. Inside the sandbox it may write to the workspace only;
// the runtime's own folder is read-only to it.
struct ScriptRun {
  fs::path python;
  fs::path runtime_folder;
  // Empty when no folder is open.
  std::string workspace;
  // Not owned; the app's CommandSandboxState holds the sandbox.
  const CommandSandbox* sandbox;
};

// The order of the checks matters: a run that did not complete has no output to read, and a
// timeout is reported before the exit status it would otherwise be judged by. After a failure
// stderr alone is shown if there is any, with stdout as the fallback; after a success both are.
std::string outcome_text(const ProcessResult<ProcessOutput>& run) {
  if (!run) {
    if (run.cause().stage == ProcessError::Stage::wait) return "Python execution error: " + run.cause().os_text();
    return "Failed to start Python process: " + run.cause().os_text();
  }
  if (run->timed_out) return "Python execution timed out (30s limit). The process has been terminated.";
  auto out = utf8_lossy(run->stdout_bytes);
  auto err = clean_python_errors(utf8_lossy(run->stderr_bytes));
  auto note = capture_note(*run);
  if (!run->status.success()) {
    if (!err.empty()) return "Python execution failed:\n" + err + note;
    return "Python execution failed (exit code: " + exit_status_text(run->status) + ")\n" + out + note;
  }
  if (out.empty() && err.empty()) return "(execution successful, no output)" + note;
  if (err.empty()) return out + note;
  return out + "\n[stderr]: " + err + note;
}

// The script's outcome; without a sandbox that can hold the run, only after
// the user allowed it to run with all the user's rights.
ToolResult run_script(const ScriptRun& how, const std::string& script, const std::string& code,
                      std::chrono::milliseconds limit, const AppHandle& app) {
  std::error_code error;
  auto script_path = fs::temp_directory_path(error) / (std::string(kScriptPrefix) + random_uuid_v4() + ".py");
  if (auto written = write_new_file(script_path, script); !written) {
    return {"Failed to write temp file: " + written.error(), false};
  }
  // Deletes the script on each return below, after the process has been run; the error_code
  // overload keeps the destructor from throwing.
  struct Removal {
    fs::path path;
    ~Removal() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } removal{script_path};

  ProcessSpec spec{how.python.string(), {script_path.string()}};
  spec.cwd = how.workspace;
  // UTF-8 is set because outcome_text decodes both streams as UTF-8, whatever the user's locale.
  spec.set_env = {{"PYTHONIOENCODING", "utf-8"}, {"PYTHONUNBUFFERED", "1"}};
  const RunOptions options{.stdin_source = StdinSource::empty, .time_limit = limit};
  SandboxRequest request{SandboxKind::Python, how.workspace};
  // Without a workspace the request names no writable folder.
  if (!how.workspace.empty()) request.writable.push_back(how.workspace);
  // The script lies in the temporary folder, outside the workspace, so it has to be listed for
  // Python to open it.
  request.readable = {how.runtime_folder, script_path};
  auto wrapped = how.sandbox->wrap(spec, request);
  if (!wrapped) {
    // The user is shown the assistant's code, without the prelude. On consent the plain spec runs,
    // with the same time limit and empty input.
    if (auto consent = ask_shell_consent(app, code); !consent) return {consent.error(), true};
    return {outcome_text(run_process(spec, options)), false};
  }
  std::string text = outcome_text(run_process(wrapped->spec, options));
  // Runs after the process has returned and needs the request and wrapping of that same run; what
  // it removed is told to the assistant.
  if (auto removed = how.sandbox->clean_up(request, *wrapped); !removed.empty()) {
    text += fmt::format("\n[removed: the script created {}, places whose contents start programs; scripts may not "
                        "write there]",
                        fmt::join(removed, ", "));
  }
  return {std::move(text), false};
}

}  // namespace

std::string clean_python_errors(std::string text) {
  for (;;) {
    size_t start = text.find(kScriptPrefix);
    if (start == std::string::npos) break;
    size_t suffix = text.find(".py", start + kScriptPrefix.size());
    // A name cut off before its ".py" has no known end and is left as it is.
    if (suffix == std::string::npos) break;
    size_t boundary = text.find_last_of("\n \"'", start);
    size_t from = boundary == std::string::npos ? 0 : boundary + 1;
    text.replace(from, suffix + 3 - from, "<script>");
  }
  // U+FFFD, three bytes in UTF-8, becomes a single "?".
  const std::string replacement = "\xEF\xBF\xBD";
  for (size_t at = text.find(replacement); at != std::string::npos; at = text.find(replacement, at + 1)) {
    text.replace(at, replacement.size(), "?");
  }
  return text;
}

std::string RunPythonTool::name() const { return "run_python"; }

std::string RunPythonTool::description() const {
  return "Execute Python code (embedded standalone Python, 30s timeout). Pre-installed: numpy, matplotlib, pandas, "
         "scipy, sympy, Pillow, openpyxl. Can read/write local files. For large files: read a sample first, then "
         "process in chunks across multiple calls.";
}

Json RunPythonTool::input_schema() const {
  return Json{{"type", "object"},
              {"properties", Json{{"code", Json{{"type", "string"}, {"description", "Python code to execute"}}}}},
              {"required", Json::array({"code"})}};
}

// Missing code, or code that is not a string, is treated as empty and answered with a request for
// code. The screen and the empty check come before the setup, so refused code does not start an
// installation.
ToolOutcome RunPythonTool::execute(Json arguments, const ToolContext& context) const {
  std::string code;
  if (arguments.is_object() && arguments.contains("code") && arguments["code"].is_string()) {
    code = arguments["code"].get<std::string>();
  }
  SandboxConfig sandbox(context.workspace);
  if (auto refused = sandbox.validate_code(code)) return ToolResult{"Code blocked for security: " + *refused, true};
  if (trim(code).empty()) return ToolResult{"Please provide Python code to execute", false};

  std::string script = sandbox.preamble() + "\n" + code;
  const auto& paths = context.app.state<PythonSetupState>().config.paths;
  ScriptRun how{paths.bin_path(), paths.env_dir(), context.workspace,
                context.app.state<CommandSandboxState>().sandbox.get()};
  if (!is_python_installed(paths)) {
    auto set_up = do_setup(context.app);
    if (!set_up) return ToolResult{"Python environment setup failed: " + set_up.error(), false};
    // The setup's answer replaces the interpreter path assumed above.
    how.python = *set_up;
  }
  return run_script(how, script, code, run_limit_, context.app);
}

}  // namespace quirel
