// The assistant's tools and the registry that holds them by name. A tool is
// a shared object: the registry holds one reference and every call in
// progress another, so a tool replaced or removed during a call lives until
// the call ends. The registry's lock is held only to change the map or to
// walk it, never while a tool runs.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ai/config.h"
#include "ai/memory/store.h"
#include "framework/app_handle.h"
#include "framework/json.h"

namespace quirel {

// Names of the bridge tools of MCP servers begin with this.
inline constexpr std::string_view kMcpToolPrefix = "mcp__";

// What one call receives.
struct ToolContext {
  std::string workspace;  // empty: no folder is open
  AppHandle app;
  AiConfig config;
  std::shared_ptr<MemoryStore> memory_store;
};

// A call that ran; the model reads `content` whatever `is_error` says.
struct ToolResult {
  std::string content;
  bool is_error = false;
};

// A call that failed before or instead of doing its work.
struct ToolError {
  enum class Kind { MissingArgument, InvalidArgument, ExecutionFailed };
  Kind kind;
  std::string text;

  // "Missing argument: {}", "Invalid argument: {}", "Execution failed: {}"
  std::string display() const;
};

using ToolOutcome = std::variant<ToolResult, ToolError>;

class ToolPlugin {
 public:
  virtual ~ToolPlugin() = default;
  virtual std::string name() const = 0;
  virtual std::string description() const = 0;
  // A JSON Schema object of the arguments.
  virtual Json input_schema() const = 0;
  // Runs on a task of the shared pool and may block (a child process, the
  // network, the user's consent).
  virtual ToolOutcome execute(Json arguments, const ToolContext& context) const = 0;
};

// The tools a skill offers to the model; names compared byte for byte.
struct ToolFilter {
  enum class Mode { All, Only, Except };
  Mode mode = Mode::All;
  std::vector<std::string> names;

  static ToolFilter all() { return {}; }
  static ToolFilter only(std::vector<std::string> names) { return {Mode::Only, std::move(names)}; }
  static ToolFilter except(std::vector<std::string> names) { return {Mode::Except, std::move(names)}; }

  bool admits(std::string_view name) const;
};

// Tools are walked in registration order; a tool registered again under
// its name keeps the place of the one it replaces.
class ToolRegistry {
 public:
  void register_tool(std::shared_ptr<const ToolPlugin> tool);
  void remove_by_prefix(std::string_view prefix);

  // The tool's own outcome; ExecutionFailed "Unknown tool: {name}" when no
  // tool bears exactly that name.
  ToolOutcome execute(std::string_view name, Json arguments, const ToolContext& context) const;

  // {"function": {"description", "name", "parameters"}, "type": "function"}
  // for every admitted tool, asked anew for its three values.
  std::vector<Json> get_schemas_filtered(const ToolFilter& filter) const;

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<const ToolPlugin>>> tools_;
};

// The single registry of the process, filled at start-up.
struct AiToolRegistryState {
  std::shared_ptr<ToolRegistry> registry = std::make_shared<ToolRegistry>();
};

// The built-in tools, registered at start-up before the window opens.
void register_builtin_tools(ToolRegistry& registry);

}  // namespace quirel
