#include "framework/gtk/ipc_channel.h"

#include "framework/gtk/main_thread.h"
#include "framework/gtk/schemes.h"
#include "framework/gtk/script_values.h"
#include "framework/ipc_protocol.h"

namespace quirel {

namespace {

constexpr const char* kBridgeWorld = "quirel-bridge";

// Runs in the private world of the top frame. Requests are accepted only
// from the top window itself; replies go back to it alone.
constexpr const char* kBridgeScript = R"JS((() => {
  const origin = "quirel://localhost";
  window.addEventListener("message", (event) => {
    if (event.source !== window || event.origin !== origin) return;
    const request = event.data && event.data.quirelIpcRequest;
    if (!request || typeof request.id !== "number" || typeof request.cmd !== "string") return;
    const call = request.bytes ? { cmd: request.cmd, bytes: request.bytes } : { cmd: request.cmd, args: request.args ?? {} };
    // The host reads the strings of the call and of its arguments as UTF-8
    // directly, which would cut one at a lone surrogate: such a call goes as
    // malformed, as its JSON text would.
    const wellFormed = (value, levels) => typeof value === "string" ? value.isWellFormed() :
      levels === 0 || value === null || typeof value !== "object" || Array.isArray(value) ||
      Object.values(value).every((member) => wellFormed(member, levels - 1));
    const message = wellFormed(call, 2) ? call : { cmd: null };
    const reply = (envelope) => window.postMessage({ quirelIpcReply: { id: request.id, envelope } }, origin);
    window.webkit.messageHandlers.ipc.postMessage(message).then((answer) => JSON.parse(answer)).then(reply, (error) =>
      reply({ ok: false, error: String((error && error.message) || error) }));
  });
})();)JS";

struct ChannelHandlers {
  IpcHandler commands;
  FrameworkCalls framework;
};

IpcResponder responder_for(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The reply must be built in the message's own script context.
  auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);
  struct Pending {
    Pending(JSCContext* c, WebKitScriptMessageReply* r) : context(c), reply(r) {}
    Pending(const Pending&) = delete;
    JSCContext* context;
    WebKitScriptMessageReply* reply;
    ~Pending() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };
  auto pending = std::make_shared<Pending>(context, reply);
  return [pending](Result<OrderedJson> answer) {
    auto text = dump_compact(answer_envelope(answer));
    run_on_main_thread([pending, text = std::move(text)] {
      // The envelope goes as its JSON text, parsed by the bridge: parsing it
      // here, on this thread, costs several times as much for a large document.
      JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
    });
  };
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* handlers = static_cast<ChannelHandlers*>(data);
  auto respond = responder_for(message, reply);
  auto call = message_json(message);
  if (!call || !call->is_object() || !call->contains("cmd") || !(*call)["cmd"].is_string()) {
    respond(fail("Malformed command call"));
    return TRUE;
  }
  std::string name = (*call)["cmd"];
  bool bytes_payload = call->contains("bytes");
  Json args = call->value("args", Json::object());
  if (handlers->framework(name, args, respond)) return TRUE;
  if (!handlers->commands(name, args, bytes_payload, respond)) respond(fail(command_not_found(name)));
  return TRUE;
}

}  // namespace

void attach_ipc_channel(WebKitUserContentManager* manager, IpcHandler commands, FrameworkCalls framework) {
  auto* handlers = new ChannelHandlers{std::move(commands), std::move(framework)};
  g_signal_connect_data(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), handlers,
                        [](gpointer data, GClosure*) { delete static_cast<ChannelHandlers*>(data); },
                        GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", kBridgeWorld);

  const gchar* allowed[] = {"quirel://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allowed, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void WebViewEvents::set_view(WebKitWebView* view) { view_ = view; }

void WebViewEvents::emit(std::string_view event, const Json& payload) {
  std::string name(event);
  std::string text = dump_compact(payload);
  run_on_main_thread([this, name = std::move(name), text = std::move(text)] {
    if (!view_) return;
    // Name and payload travel as arguments, never as script text.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", name.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", text.c_str());
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__quirel_event) window.__quirel_event(name, JSON.parse(payload));", -1,
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace quirel
