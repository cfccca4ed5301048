#include "framework/gtk/ipc_channel.h"

#include <fmt/format.h>

#include "framework/gtk/main_thread.h"
#include "framework/gtk/schemes.h"
#include "framework/gtk/script_values.h"
#include "framework/ipc_protocol.h"

namespace quirel {

namespace {

constexpr const char* kBridgeWorld = "quirel-bridge";
constexpr const char* kAppOrigin = "quirel://localhost";

// Runs in the private world of the top frame. Requests are accepted only
// from the top window itself (replies, dispatched by the host, are not
// trusted events and are passed over unread).
constexpr const char* kBridgeScript = R"JS((() => {
  const origin = "quirel://localhost";
  window.addEventListener("message", (event) => {
    if (!event.isTrusted || event.source !== window || event.origin !== origin) return;
    const request = event.data && event.data.quirelIpcRequest;
    if (!request || typeof request.id !== "number" || typeof request.cmd !== "string") return;
    const call = request.bytes ? { cmd: request.cmd, bytes: request.bytes } : { cmd: request.cmd, args: request.args ?? {} };
    // The host reads the strings of the call and of its arguments as UTF-8
    // directly, which would cut one at a lone surrogate: such a call goes as
    // malformed, as its JSON text would.
    const wellFormed = (value, levels) => typeof value === "string" ? value.isWellFormed() :
      levels === 0 || value === null || typeof value !== "object" || Array.isArray(value) ||
      Object.values(value).every((member) => wellFormed(member, levels - 1));
    const message = wellFormed(call, 2) ? { ...call, id: request.id } : { cmd: null, id: request.id };
    const reply = (envelope) => window.postMessage({ quirelIpcReply: { id: request.id, envelope } }, origin);
    // The message's own reply is empty, or an envelope where the host could not read the call.
    window.webkit.messageHandlers.ipc.postMessage(message).then(
      (answer) => typeof answer === "string" && reply(JSON.parse(answer)),
      (error) => reply({ ok: false, error: String((error && error.message) || error) }));
  });
})();)JS";

// The host answers in the page's own world, so that the answer is converted
// once on its way: the reply of a script message, a JSON text of the whole
// document and a copy from the bridge's world to the page's took several
// times as long. The reply is a message event of the top window, to that
// window alone and only while it shows the app. A string value carried beside
// the envelope joins it here.
std::string answer_script(std::string_view envelope) {
  return fmt::format(
      "if (location.origin === '{}') window.dispatchEvent(new MessageEvent('message', "
      "{{ data: {{ quirelIpcReply: {{ id, envelope: {} }} }}, origin: location.origin, source: window }}));",
      kAppOrigin, envelope);
}
const std::string& answer_body(bool text_beside) {
  static const std::string envelope_only = answer_script("JSON.parse(envelope)");
  static const std::string with_text = answer_script("{ ...JSON.parse(envelope), value: text }");
  return text_beside ? with_text : envelope_only;
}

// The channel's view, held weakly: an answer that ends after the window has
// gone is dropped, and so is one meant for a document the view has since
// left (a reload counts its ids afresh). Touched on the main thread only.
struct ChannelView {
  explicit ChannelView(WebKitWebView* view) { g_weak_ref_init(&ref, view); }
  ChannelView(const ChannelView&) = delete;
  ~ChannelView() { g_weak_ref_clear(&ref); }
  GWeakRef ref;
  uint64_t document = 0;
};

struct ChannelHandlers {
  IpcHandler commands;
  FrameworkCalls framework;
  std::shared_ptr<ChannelView> view;
};

// A string argument that shares the text's own bytes rather than copying them.
GVariant* text_variant(std::string text) {
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(owned->c_str(), owned->size() + 1,
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return variant;
}

IpcResponder responder_for(std::shared_ptr<ChannelView> view, double id) {
  uint64_t document = view->document;
  return [view = std::move(view), id, document](Result<OrderedJson> answer) {
    // Shaped on the answering thread; only the hand-over needs the main one.
    WireAnswer wire = wire_answer(std::move(answer));
    bool text_beside = wire.text.has_value();
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "id", "d", id);
    g_variant_dict_insert(&dict, "envelope", "s", wire.envelope.c_str());
    if (text_beside) g_variant_dict_insert_value(&dict, "text", text_variant(std::move(*wire.text)));
    std::shared_ptr<GVariant> arguments(g_variant_ref_sink(g_variant_dict_end(&dict)), g_variant_unref);
    run_on_main_thread([view, document, text_beside, arguments] {
      if (view->document != document) return;
      auto* target = static_cast<WebKitWebView*>(g_weak_ref_get(&view->ref));
      if (!target) return;
      webkit_web_view_call_async_javascript_function(target, answer_body(text_beside).c_str(), -1, arguments.get(),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
      g_object_unref(target);
    });
  };
}

// Settles the script message itself: empty when the answer comes by its own
// road, or the envelope of a call that carries no id to answer.
void return_message(JSCValue* message, WebKitScriptMessageReply* reply, const std::optional<std::string>& envelope) {
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* value = envelope ? jsc_value_new_string(context, envelope->c_str()) : jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* handlers = static_cast<ChannelHandlers*>(data);
  auto call = message_json(message);
  if (!call || !call->is_object() || !call->contains("id") || !(*call)["id"].is_number()) {
    return_message(message, reply, dump_compact(answer_envelope(fail("Malformed command call"))));
    return TRUE;
  }
  return_message(message, reply, std::nullopt);
  auto respond = responder_for(handlers->view, (*call)["id"].get<double>());
  if (!call->contains("cmd") || !(*call)["cmd"].is_string()) {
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

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<std::shared_ptr<ChannelView>*>(data)->get()->document;
}

}  // namespace

void attach_ipc_channel(WebKitWebView* view, IpcHandler commands, FrameworkCalls framework) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  auto channel_view = std::make_shared<ChannelView>(view);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new std::shared_ptr<ChannelView>(channel_view),
                        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ChannelView>*>(data); },
                        GConnectFlags(0));
  auto* handlers = new ChannelHandlers{std::move(commands), std::move(framework), std::move(channel_view)};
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
    GVariant* values = g_variant_ref_sink(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__quirel_event) window.__quirel_event(name, JSON.parse(payload));", -1, values, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(values);
  });
}

}  // namespace quirel
