#include "framework/gtk/ipc_channel.h"

#include "framework/base64.h"
#include "framework/gtk/main_thread.h"
#include "framework/gtk/schemes.h"
#include "framework/gtk/script_values.h"
#include "framework/ipc_protocol.h"
#include "framework/utf8.h"

namespace quirel {

namespace {

constexpr const char* kBridgeWorld = "quirel-bridge";
// What the web process's extension takes: event name, payload, key, bytes.
constexpr const char* kEventBytesMessage = "quirel-event-bytes";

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

// Runs in the page's own world of the top frame, before the page's scripts.
// The host answers there, so that an answer is converted once on its way (the
// reply of a script message, a JSON text of the whole document and a copy from
// the bridge's world to the page's took several times as long). An answer is
// a message event of the top window, to that window alone. A large text comes
// in pieces; answers and events reach the page in the order the host sent
// them, so one that is still coming holds back whatever was sent after it.
constexpr const char* kHandOverScript = R"JS((() => {
  let tail = null;
  const deliver = (value, settle) => {
    if (!tail && !(value instanceof Promise)) return settle(value);
    const turn = (tail ?? Promise.resolve()).then(() => value).then(settle).catch(() => {});
    tail = turn;
    turn.then(() => { if (tail === turn) tail = null; });
  };
  const reply = (id) => (envelope) => window.dispatchEvent(new MessageEvent("message", {
    data: { quirelIpcReply: { id, envelope } }, origin: location.origin, source: window }));
  const whole = { envelope: (_, text) => JSON.parse(text), value: (envelope, text) => ({ ...JSON.parse(envelope), value: text }) };
  const coming = new Map();
  const answer = (id, kind, envelope, text) => {
    if (kind in whole) return deliver(whole[kind](envelope, text), reply(id));
    let pieces = coming.get(id);
    if (!pieces) {
      pieces = { parts: [] };
      coming.set(id, pieces);
      deliver(new Promise((resolve) => (pieces.resolve = resolve)), reply(id));
    }
    pieces.parts.push(text);
    if (kind === "piece") return;
    coming.delete(id);
    pieces.resolve(whole[kind.slice(0, -"-end".length)](envelope, pieces.parts.join("")));
  };
  // An event's member of bytes, if it has one, comes beside the rest: as an
  // array the extension filled, or as base64 text. Arrays for large events
  // are lent out and used again once the page gives them back, so that a
  // terminal's flood allocates and clears no fresh memory for each event; a
  // small event gets an array of its own size, which holds no more than it.
  const BUFFER_BYTES = 256 * 1024;
  const spare = [];
  const lent = new WeakSet();
  const buffer = (size) => {
    if (size > BUFFER_BYTES || size < BUFFER_BYTES / 2) return new Uint8Array(size);
    const whole = spare.pop() ?? new Uint8Array(BUFFER_BYTES);
    lent.add(whole.buffer);
    return whole.subarray(0, size);
  };
  const release = (bytes) => {
    if (!lent.delete(bytes.buffer)) return;
    if (spare.length < 4) spare.push(new Uint8Array(bytes.buffer));
  };
  const decoded = (text) => {
    const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
    const bytes = buffer(Math.floor((text.length * 3) / 4) - padding);
    bytes.setFromBase64(text);
    return bytes;
  };
  const event = (name, payload, key, bytes) => deliver(null, () => {
    if (!window.__quirel_event) return;
    const value = JSON.parse(payload);
    if (key) value[key] = typeof bytes === "string" ? decoded(bytes) : bytes;
    window.__quirel_event(name, value);
  });
  Object.defineProperty(window, "__quirel_hand_over", { value: Object.freeze({ answer, event, buffer, release }) });
})();)JS";

// Only while the view shows the app: another page could offer a hand-over of its own.
constexpr const char* kAnswerBody =
    "if (location.origin === 'quirel://localhost' && window.__quirel_hand_over) "
    "window.__quirel_hand_over.answer(id, kind, envelope, text);";
constexpr const char* kEventBody =
    "if (location.origin === 'quirel://localhost' && window.__quirel_hand_over) "
    "window.__quirel_hand_over.event(name, payload, key, base64);";

// A text handed to a script whole holds the window's thread while it is
// converted, 6 to 9 ms a megabyte, and reaches the page later than the same
// text in pieces of this size, which take a couple of milliseconds each.
constexpr size_t kPieceBytes = 256 * 1024;
// After the first piece, the others wait for the window's painting and input.
constexpr int kPiecePriority = GDK_PRIORITY_REDRAW + 1;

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

// A value that shares the bytes of `data` (and its `extra` bytes past the end,
// a string's NUL) rather than copying them.
GVariant* owned_variant(const GVariantType* type, std::string data, size_t extra) {
  auto* owned = new std::string(std::move(data));
  GBytes* bytes = g_bytes_new_with_free_func(owned->c_str(), owned->size() + extra,
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GVariant* variant = g_variant_new_from_bytes(type, bytes, TRUE);
  g_bytes_unref(bytes);
  return variant;
}

GVariant* text_variant(std::string text) { return owned_variant(G_VARIANT_TYPE_STRING, std::move(text), 1); }

// Runs `body` in the page with the entries of `dict` as its arguments, which
// are never pasted into script text.
void call_page(WebKitWebView* view, const char* body, GVariantDict& dict) {
  GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
  webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
  g_variant_unref(arguments);
}

void call_answer(WebKitWebView* view, double id, const char* kind, const std::string& envelope, std::string text) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "id", "d", id);
  g_variant_dict_insert(&dict, "kind", "s", kind);
  g_variant_dict_insert(&dict, "envelope", "s", envelope.c_str());
  g_variant_dict_insert_value(&dict, "text", text_variant(std::move(text)));
  call_page(view, kAnswerBody, dict);
}

void call_event(WebKitWebView* view, const std::string& name, const std::string& payload, const std::string& key,
                std::string base64) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "name", "s", name.c_str());
  g_variant_dict_insert(&dict, "payload", "s", payload.c_str());
  g_variant_dict_insert(&dict, "key", "s", key.c_str());
  g_variant_dict_insert_value(&dict, "base64", text_variant(std::move(base64)));
  call_page(view, kEventBody, dict);
}

// An answer on its way to one document: the envelope's JSON text, or the
// envelope without its value and the string value beside it. The text (the
// value, or else the envelope) goes in pieces when it is large.
class Delivery {
 public:
  Delivery(std::shared_ptr<ChannelView> view, uint64_t document, double id, WireAnswer wire)
      : view_(std::move(view)), document_(document), id_(id), value_(wire.text.has_value()) {
    if (value_) envelope_ = std::move(wire.envelope);
    text_ = value_ ? std::move(*wire.text) : std::move(wire.envelope);
  }

  // Hands over the next piece, or all; answers whether anything is left.
  bool send() {
    if (view_->document != document_) return false;
    auto* target = static_cast<WebKitWebView*>(g_weak_ref_get(&view_->ref));
    if (!target) return false;
    const char* whole = value_ ? "value" : "envelope";
    bool more = false;
    if (sent_ == 0 && text_.size() < kPieceBytes) {
      call_answer(target, id_, whole, envelope_, std::move(text_));
    } else {
      size_t end = floor_char_boundary(text_, sent_ + kPieceBytes);
      more = end < text_.size();
      call_answer(target, id_, more ? "piece" : value_ ? "value-end" : "envelope-end", envelope_,
                  text_.substr(sent_, end - sent_));
      sent_ = end;
    }
    g_object_unref(target);
    return more;
  }

 private:
  std::shared_ptr<ChannelView> view_;
  uint64_t document_;
  double id_;
  bool value_;
  std::string envelope_;
  std::string text_;
  size_t sent_ = 0;
};

gboolean send_next_piece(gpointer data) { return (*static_cast<std::shared_ptr<Delivery>*>(data))->send(); }

IpcResponder responder_for(std::shared_ptr<ChannelView> view, double id) {
  uint64_t document = view->document;
  return [view = std::move(view), document, id](Result<OrderedJson> answer) {
    // Shaped on the answering thread; only the hand-over needs the main one.
    auto delivery = std::make_shared<Delivery>(view, document, id, wire_answer(std::move(answer)));
    run_on_main_thread([delivery] {
      if (!delivery->send()) return;
      g_idle_add_full(kPiecePriority, send_next_piece, new std::shared_ptr<Delivery>(delivery),
                      [](gpointer data) { delete static_cast<std::shared_ptr<Delivery>*>(data); });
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
  script = webkit_user_script_new(kHandOverScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void WebViewEvents::set_view(WebKitWebView* view, bool bytes_road) {
  view_ = view;
  bytes_road_ = bytes_road;
}

void WebViewEvents::emit(std::string_view event, const Json& payload) {
  run_on_main_thread([this, name = std::string(event), payload = dump_compact(payload)] {
    if (view_) call_event(view_, name, payload, {}, {});
  });
}

void WebViewEvents::emit_with_bytes(std::string_view event, Json payload, const std::string& key, std::string bytes) {
  run_on_main_thread([this, name = std::string(event), payload = dump_compact(payload), key,
                      bytes = std::move(bytes)]() mutable {
    if (!view_) return;
    if (!bytes_road_) return call_event(view_, name, payload, key, encode_base64(bytes));
    GVariant* parameters = g_variant_new("(sss@ay)", name.c_str(), payload.c_str(), key.c_str(),
                                         owned_variant(G_VARIANT_TYPE_BYTESTRING, std::move(bytes), 0));
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(kEventBytesMessage, parameters), nullptr,
                                         nullptr, nullptr);
  });
}

}  // namespace quirel
