/*
 * Creates the objects the whole application shares, files them in the registry by type, and does
 * the start-up and shut-down work around them. One credential store serves the MCP configuration,
 * the AI configuration and the credential state, and one sandbox serves both commands and the
 * Python set-up. Registration must come before the exit hook, which looks up PtyState by its type.
 * A memory store that cannot be opened ends registration midway, with the later states not yet
 * filed.
 */
#include "shell/state_objects.h"

#include <memory>

#include "ai/chat/cancel_registry.h"
#include "ai/config.h"
#include "ai/chat/shell_confirm.h"
#include "ai/decay_cache.h"
#include "ai/memory/store.h"
#include "ai/search/search_services.h"
#include "ai/skills/builtin_skills.h"
#include "ai/tool_registry/registry.h"
#include "ai/tools/command_sandbox.h"
#include "bm25/bm25.h"
#include "mcp/lifecycle.h"
#include "mcp/state.h"
#include "python_setup/runtime.h"
#include "shell/app_configuration.h"
#include "shell/credentials.h"
#include "shell/data_dir.h"
#include "shell/debug_log.h"
#include "shell/launch.h"
#include "shell/memory_store_location.h"
#include "shell/settings.h"
#include "terminal/pty_state.h"
#include "workspace/page_files.h"
#include "workspace/watcher.h"

namespace quirel {
namespace {

// The app's own folders, out of every sandbox's sight: the data folder
// first (it keeps the sandbox's shims), then the web view's storage.
std::vector<std::filesystem::path> sandbox_hidden_folders() {
  auto config = build_app_configuration();
  return {quirel_dir(), config.web_data_dir, config.web_cache_dir};
}

}  // namespace

Status register_state_objects(StateRegistry& states, std::optional<std::string> launch_path) {
  // The users below share this one store, so a secret saved through one of them is seen by the
  // others.
  auto credential_store = make_secret_service_store();
  // Keys only: removals that wait for a locked store survive a restart.
  credential_store->keep_removals_in(quirel_dir() / "credential-removals.json");
  auto initial = std::make_shared<InitialFile>();
  // Stays without a value when the launch named no document.
  initial->path = std::move(launch_path);
  states.manage<InitialFile>(initial);
  states.manage<WatcherState>(std::make_shared<WatcherState>());
  states.manage<PageScope>(std::make_shared<PageScope>());
  states.manage<PtyState>(std::make_shared<PtyState>(quirel_dir() / "terminal-logs"));
  states.manage<mcp::McpState>(std::make_shared<mcp::McpState>(
      mcp::McpRegistry(mcp::McpConfigFile(quirel_dir() / "mcp-servers.json", secret_fields(credential_store)))));
  states.manage<AiCancelRegistry>(std::make_shared<AiCancelRegistry>());
  states.manage<ShellConfirmState>(std::make_shared<ShellConfirmState>());
  auto tools = std::make_shared<AiToolRegistryState>();
  // The tools are registered before the state is filed, so whoever looks it up finds the registry
  // filled. The skills below follow the same order.
  register_builtin_tools(*tools->registry);
  states.manage<AiToolRegistryState>(tools);
  auto skills = std::make_shared<AiSkillRegistryState>();
  register_builtin_skills(*skills->registry);
  states.manage<AiSkillRegistryState>(skills);

  // The opener is handed in as a function, so the choice of folder stays apart from the kind of
  // store. It turns the file store into the shared base type that MemoryStoreState holds.
  auto store = open_memory_store(quirel_dir(), system_temp_dir(),
                                 [](const std::filesystem::path& folder) -> Result<std::shared_ptr<MemoryStore>> {
                                   auto opened = FileMemoryStore::create(folder);
                                   if (!opened) return std::move(opened).take_error();
                                   return std::shared_ptr<MemoryStore>(std::move(opened).value());
                                 });
  if (!store) return std::move(store).take_error();
  states.manage<MemoryStoreState>(std::make_shared<MemoryStoreState>(MemoryStoreState{std::move(store).value()}));
  states.manage<Bm25State>(std::make_shared<Bm25State>());
  auto sandbox = CommandSandbox::for_host(sandbox_hidden_folders(),
                                          [](std::string why) { debug_log().push("warn", "ai:sandbox", why); });
  states.manage<CommandSandboxState>(std::make_shared<CommandSandboxState>(CommandSandboxState{sandbox}));
  // The runtime's own packages install in the sandbox of the scripts.
  auto sandbox_pip = [sandbox](const ProcessSpec& pip, const std::filesystem::path& runtime) -> Result<ProcessSpec> {
    // A command that cannot be wrapped is answered with the error; it is not run outside the
    // sandbox instead. The lambda keeps its own reference to the sandbox, as it is called long
    // after this function has returned.
    auto wrapped = sandbox->wrap(pip, SandboxRequest{SandboxKind::Python, {}, {runtime}});
    if (!wrapped) return fail(wrapped.error());
    return std::move(wrapped->spec);
  };
  // The settings are read once here, so a runtime source changed later is not seen by this object.
  states.manage<PythonSetupState>(std::make_shared<PythonSetupState>(PythonSetupConfig{
      {app_data_dir() / "quirel"}, runtime_source_from_settings(load_settings()), {}, sandbox_pip}));
  states.manage<AiConfigStore>(std::make_shared<AiConfigStore>(quirel_dir(), credential_store, [](std::string_view text) {
    debug_log().push("warn", "credential_store", std::string(text));
  }));

  states.manage<CredentialStoreState>(
      std::make_shared<CredentialStoreState>(CredentialStoreState{credential_store}));
  // Unlike the Python set-up, this reads the settings again at each call, so changed search
  // settings count from the next call on.
  states.manage<search::SearchServicesState>(std::make_shared<search::SearchServicesState>(
      search::SearchServicesState{[] { return search::search_services_from_settings(load_settings()); }}));
  return ok();
}

// Needs only the data folder, so the handle is left unused.
void after_menu_setup(const AppHandle&) { cleanup_decay_cache(quirel_dir()); }

void on_ready(const AppHandle& app) { mcp::start_mcp(app); }

// The terminals are ended first, then the MCP side is told to stop. Child groups still left after
// the loop are ended by run().
void on_exit_requested(const AppHandle& app) {
  app.state<PtyState>().kill_all_at_exit();
  mcp::stop_mcp(app);
}

}  // namespace quirel
