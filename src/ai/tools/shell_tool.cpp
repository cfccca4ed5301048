/*
 * Runs the model's command line with sh in the workspace folder once classify_command has sorted
 * it. Blocked lines are refused, lines needing confirmation wait for the user's consent, and the
 * rest run wrapped by the command sandbox. execute_shell serves both running cases and turns each
 * outcome into text, so a command that fails or times out is still an ordinary result; only
 * refusals made before running are flagged as errors.
 */
#include "ai/tools/shell_tool.h"

#include <utility>

#include "ai/tools/arguments.h"
#include "ai/tools/command_sandbox.h"
#include "ai/tools/process_text.h"
#include "ai/tools/shell_classifier.h"
#include "framework/utf8.h"

namespace quirel {

std::string RunShellTool::name() const { return "run_shell"; }

std::string RunShellTool::description() const {
  return "Execute a shell command in the workspace directory. Safe read-only commands (ls, cat, git status, etc.) "
         "run automatically. Potentially destructive commands require user approval. Dangerous commands (rm, sudo, "
         "git push) are blocked.";
}

Json RunShellTool::input_schema() const {
  return Json{{"type", "object"},
              {"properties", Json{{"command", Json{{"type", "string"}, {"description", "Shell command to execute"}}}}},
              {"required", Json::array({"command"})}};
}

ToolOutcome RunShellTool::execute(Json arguments, const ToolContext& context) const {
  std::string command;
  // The order matters: the key is looked up only in an object and read only as a string. Anything
  // else leaves the command empty and gets the refusal below.
  if (arguments.is_object() && arguments.contains("command") && arguments["command"].is_string()) {
    command = arguments["command"].get<std::string>();
  }
  if (command.empty()) return ToolResult{"No command provided.", true};
  // Refused before anything is shown: the dialog would show more than sh runs.
  if (holds_nul(command)) return ToolResult{std::string(kCommandHoldsNul), true};
  if (context.workspace.empty()) {
    return ToolResult{"No workspace directory is open. Open a directory first before running shell commands.", true};
  }
  const CommandSandbox& sandbox = *context.app.state<CommandSandboxState>().sandbox;
  CommandSafety safety = classify_command(command, context.workspace);
  // The list only says a line looks harmless; the sandbox is what makes it
  // so. Without one, the user decides.
  if (safety == CommandSafety::Safe && !sandbox.holds(SandboxRequest{SandboxKind::Command, context.workspace})) {
    safety = CommandSafety::NeedsConfirmation;
  }
  switch (safety) {
    case CommandSafety::Blocked:
      return ToolResult{"Command blocked for security: '" + command + "'. This command is not allowed.", true};
    case CommandSafety::NeedsConfirmation:
      // The user is shown the same string that execute_shell receives. Without consent, the reason
      // goes back to the model and nothing runs.
      if (auto consent = ask_shell_consent(context.app, command, limits_.consent); !consent) {
        return ToolResult{consent.error(), true};
      }
      return ToolResult{execute_shell(command, context.workspace, limits_.run), false};
    case CommandSafety::Safe:
      break;
  }
  return ToolResult{execute_shell(command, context.workspace, limits_.run, &sandbox), false};
}

std::string execute_shell(const std::string& command, const std::string& workspace, std::chrono::milliseconds limit,
                          const CommandSandbox* sandbox) {
  // The whole line is one argument of "-c", so sh itself interprets pipes, quotes and
  // redirections.
  ProcessSpec spec{"sh", {"-c", command}, workspace};
  if (sandbox) {
    auto wrapped = sandbox->wrap(spec, SandboxRequest{SandboxKind::Command, workspace});
    if (!wrapped) return "Failed to execute command: " + wrapped.error();
    // From here on the wrapped process is started in place of the plain sh call.
    spec = std::move(wrapped->spec);
  }
  // With empty input, a command that reads it, such as a bare "cat", meets end of file at once and
  // does not wait for the time limit.
  auto run = run_process(spec, RunOptions{.stdin_source = StdinSource::empty, .time_limit = limit});
  if (!run) {
    if (run.cause().stage == ProcessError::Stage::wait) return "Command execution error: " + run.cause().os_text();
    return "Failed to execute command: " + run.cause().os_text();
  }
  if (run->timed_out) return "Command timed out (30s limit). Process terminated.";
  // Up to the capture limit per stream: built without further copies.
  auto out = utf8_lossy(std::exchange(run->stdout_bytes, {}));
  // Only the byte buffers are taken out of run; its status and capture details are still needed
  // below.
  auto err = utf8_lossy(std::exchange(run->stderr_bytes, {}));
  std::string text;
  if (!run->status.success()) {
    text = "Command failed (exit code: " + exit_status_text(run->status) + "):\n" + out + err;
  } else if (out.empty() && err.empty()) {
    text = "(command completed successfully, no output)";
  } else if (err.empty()) {
    text = std::move(out);
  } else {
    // The label separates the streams when a successful command also wrote to standard error.
    text = std::move(out) + "\n[stderr]: " + err;
  }
  // Added last, so the note follows the text in the failed and no-output cases too.
  text += capture_note(*run);
  return text;
}

}  // namespace quirel
