// Runs in the web process, loaded by WebKit: takes the host's events that
// carry bytes and hands each to the app's page as a Uint8Array. A string
// argument of a script call would cost the page a conversion, and base64 text
// twice the memory traffic of the bytes. Only the top frame showing the app's
// own origin is given anything.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr const char* kMessageName = "quirel-event-bytes";
constexpr const char* kAppPrefix = "quirel://localhost/";

void hand_over(WebKitWebPage* page, GVariant* parameters) {
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || std::strncmp(uri, kAppPrefix, std::strlen(kAppPrefix)) != 0) return;
  const char *name = nullptr, *payload = nullptr, *key = nullptr;
  GVariant* bytes = nullptr;
  g_variant_get(parameters, "(&s&s&s@ay)", &name, &payload, &key, &bytes);
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* target = jsc_context_get_value(context, "__quirel_hand_over");
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes, &size, 1);
  // An array the page lends: one over memory of the extension's own is
  // refused in the web process.
  JSCValue* array = nullptr;
  if (jsc_value_is_object(target)) {
    array = jsc_value_object_invoke_method(target, "buffer", G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE);
  }
  gsize length = 0;
  void* room = array && jsc_value_is_typed_array(array) ? jsc_value_typed_array_get_data(array, &length) : nullptr;
  if (room && length == size) {
    if (size > 0) std::memcpy(room, data, size);
    JSCValue* result = jsc_value_object_invoke_method(target, "event", G_TYPE_STRING, name, G_TYPE_STRING, payload,
                                                      G_TYPE_STRING, key, JSC_TYPE_VALUE, array, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  if (array) g_object_unref(array);
  g_variant_unref(bytes);
  g_object_unref(target);
  g_object_unref(context);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kMessageName) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sssay)"))) hand_over(page, parameters);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
