/*
 * Starts a chat turn from the page's arguments and carries cancellations and shell approvals to it
 * while it runs. These meet through shared application state: the cancel registry is keyed by
 * session id and the confirmation state by request id. The handlers are tasks, so a cancel or an
 * approval need not wait for the long ai_chat call to end.
 */
#include "shell/commands/chat_commands.h"

#include "ai/chat/cancel_registry.h"
#include "ai/chat/chat_turn.h"
#include "ai/chat/shell_confirm.h"
#include "ai/tool_registry/registry.h"
#include "enterprise/gateway_client.h"
#include "enterprise/session_store.h"
#include "mcp/bridge.h"
#include "shell/credentials.h"
#include "shell/data_dir.h"
#include "shell/debug_log.h"

namespace quirel {
namespace {

// Also handed to run_chat_turn as its log callback, so what a turn reports through it lands in the
// debug log at level "info".
void engine_log(std::string module, std::string message) {
  debug_log().push("info", std::move(module), std::move(message));
}

}  // namespace

void register_chat_commands(CommandTable& table) {
  table.async("ai_chat", [](Args& args, const AppHandle& app) -> CommandResult {
    ChatTurnRequest request;
    request.session_id = args.get<std::string>("sessionId");
    request.messages = args.get<std::vector<ChatMessage>>("messages");
    request.config = args.get<AiConfig>("config");
    // A call without deepMode runs as an ordinary turn.
    request.deep_mode = args.optional<bool>("deepMode").value_or(false);
    request.cwd = args.optional<std::string>("cwd");
    request.current_skill_id = args.optional<std::string>("currentSkillId");
    if (args.failed()) return args.error();
    // Read afresh for every turn: a login or logout takes effect at the next one.
    EnterpriseSessionStore sessions(quirel_dir(), secret_fields(app));
    // Without a stored session request.gateway is left untouched, and the turn goes on with the
    // config the page sent.
    if (auto session = sessions.load_session_from_file()) {
      // The bearer token goes only where the login itself would send it.
      if (auto allowed = check_gateway_transport(session->api_base); !allowed) return fail(allowed.error());
      // A session can load while its token could not be read. The turn then ends with that reason
      // instead of calling the gateway with an empty token.
      if (session->token.empty()) return fail(std::string(kStoreUnavailableText) + "; the enterprise token was not read");
      request.gateway = gateway_endpoint(session->api_base, session->token);
    }
    return answer(run_chat_turn(app, std::move(request), quirel_dir(), engine_log));
  });
  table.async("ai_cancel_chat", [](Args& args, const AppHandle& app) -> CommandResult {
    auto session_id = args.get<std::string>("sessionId");
    if (args.failed()) return args.error();
    // The line is logged when cancel() reports true; the page gets null either way, so cancelling
    // a turn that has already ended is no error.
    if (app.state<AiCancelRegistry>().cancel(session_id)) engine_log("ai", "cancel requested for session " + session_id);
    return OrderedJson(nullptr);
  });
  table.async("shell_confirm_response", [](Args& args, const AppHandle& app) -> CommandResult {
    auto request_id = args.get<std::string>("requestId");
    auto approved = args.get<bool>("approved");
    if (args.failed()) return args.error();
    app.state<ShellConfirmState>().respond(request_id, approved);
    return OrderedJson(nullptr);
  });
  table.async("sync_mcp_tools", [](Args&, const AppHandle& app) -> CommandResult {
    mcp::sync_mcp_tools(*app.state<AiToolRegistryState>().registry, *app.state<mcp::McpState>().registry);
    // Reached after the sync has returned, so a sync that throws leaves no such line in the log.
    engine_log("ai", "MCP tools synced to ToolRegistry");
    return OrderedJson(nullptr);
  });
}

}  // namespace quirel
