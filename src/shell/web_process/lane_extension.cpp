// Loaded into the web process: gives the page's main frame one function that sends a call
// to the program as a user message, its body inline or as a sealed memory file, and hands the
// answer's body back as an ArrayBuffer.
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>

#include "fileio/huge_pages.h"
#include "shell/lane_body.h"
#include "shell/lane_protocol.h"
#include "shell/web_process/mapped_answer.h"
#include "platform/sealed_bytes.h"

namespace {

using namespace penlume;
using namespace penlume::shell;

WebKitWebExtension* extension = nullptr;

struct PendingCall {
  JSCValue* done;  // the page's callback, held until it is called
};

void call_back(JSCValue* done, guint status, const char* type, JSCValue* body) {
  JSCValue* result =
      jsc_value_function_call(done, G_TYPE_UINT, status, G_TYPE_STRING, type, JSC_TYPE_VALUE, body, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

// A body in a memory file becomes the file's own pages; otherwise, or when they cannot be
// mapped, it is copied into a buffer of its own, a large one's pages made at once and large:
// faulting them one by one costs several times the copy.
JSCValue* body_of(JSCContext* ctx, const PackedBody& body) {
  if (body.fd >= 0)
    if (JSCValue* mapped = mapped_answer(ctx, body.fd, body.size)) return mapped;
  JSCValue* make = jsc_context_get_value(ctx, "ArrayBuffer");
  JSCValue* buffer = jsc_value_constructor_call(make, G_TYPE_DOUBLE, static_cast<double>(body.size), G_TYPE_NONE);
  g_object_unref(make);
  gsize got = 0;
  void* data = buffer && jsc_value_is_array_buffer(buffer) ? jsc_value_array_buffer_get_data(buffer, &got) : nullptr;
  if (data && body.fd >= 0) penlume::fault_in_ahead(data, got);
  if (!buffer || got != body.size || (got && !body.read_into(data))) g_clear_object(&buffer);
  return buffer ? buffer : jsc_value_new_null(ctx);
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  JSCContext* ctx = jsc_value_get_context(call->done);
  GError* error = nullptr;
  WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* params = answer ? webkit_user_message_get_parameters(answer) : nullptr;
  JSCValue* none = jsc_value_new_null(ctx);
  std::optional<PackedBody> body;
  guint32 status = 0;
  const char* type = nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(kLaneAnswerType))) {
    GVariant* inline_part = nullptr;
    g_variant_get(params, "(u&s@ay)", &status, &type, &inline_part);
    body = unpack_body(inline_part, webkit_user_message_get_fd_list(answer));
    g_variant_unref(inline_part);
  }
  if (body) {
    JSCValue* bytes = body_of(ctx, *body);
    if (body->fd >= 0) ::close(body->fd);
    call_back(call->done, status, type, bytes);
    g_object_unref(bytes);
    if (body->fd >= 0) ask_for_collection(WEBKIT_WEB_PAGE(source), body->size);
  } else {
    call_back(call->done, 0, error ? error->message : "the program's answer is not readable", none);
  }
  g_object_unref(none);
  if (error) g_error_free(error);
  if (answer) g_object_unref(answer);
  g_object_unref(call->done);
  delete call;
}

// The bytes of an ArrayBuffer or typed array; false for anything else.
bool bytes_of(JSCValue* body, const void*& data, gsize& size) {
  if (jsc_value_is_array_buffer(body)) {
    data = jsc_value_array_buffer_get_data(body, &size);
    return true;
  }
  if (jsc_value_is_typed_array(body) && jsc_value_typed_array_get_type(body) == JSC_TYPED_ARRAY_UINT8) {
    gsize length = 0;
    data = jsc_value_typed_array_get_data(body, &length);
    size = jsc_value_typed_array_get_size(body);
    return true;
  }
  return false;
}

// Bodies the page fills in pieces, a turn of its loop between them, so that a large one never
// holds the page's frames. A page that gives up leaves its file behind: only a few are kept.
constexpr std::size_t kMostGrowing = 4;
std::map<guint, int> growing;
guint next_growing = 1;

void forget_growing(std::map<guint, int>::iterator it) {
  ::close(it->second);
  growing.erase(it);
}

// Page: __penlumeLane.begin() -> a body's number, 0 when none can be made.
guint begin_body(gpointer) {
  while (growing.size() >= kMostGrowing) forget_growing(growing.begin());
  int fd = new_sealable();
  if (fd < 0) return 0;
  growing[next_growing] = fd;
  return next_growing++;
}

// Page: __penlumeLane.append(number, bytes) -> false when the bytes could not be added; the
// body is then gone.
gboolean append_body(guint number, JSCValue* piece, gpointer) {
  auto it = growing.find(number);
  const void* bytes = nullptr;
  gsize size = 0;
  if (it == growing.end()) return FALSE;
  if (!bytes_of(piece, bytes, size) || !append_all(it->second, bytes, size)) {
    forget_growing(it);
    return FALSE;
  }
  return TRUE;
}

// An answer the page sends back unwritten goes as the file it came in.
bool pack_unwritten_answer(const void* bytes, gsize size, GVariant** inline_part, GUnixFDList** fds) {
  int fd = size > kMostInline ? unwritten_answer_file(bytes, size) : -1;
  if (fd < 0) return false;
  *fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  *inline_part = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  return true;
}

// A body begun with begin_body as the message's descriptor; false when it is not there.
bool pack_grown(JSCValue* body, GVariant** inline_part, GUnixFDList** fds) {
  auto it = growing.find(static_cast<guint>(jsc_value_to_int32(body)));
  if (it == growing.end()) return false;
  int fd = it->second;
  growing.erase(it);
  if (!seal(fd)) {
    ::close(fd);
    return false;
  }
  *fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  *inline_part = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  return true;
}

// Page: __penlumeLane(command, headersJson, key, body, done); body an ArrayBuffer, a Uint8Array,
// the number of a body filled in pieces, or null; done(status, contentType, ArrayBuffer or null)
// is called exactly once. Status 0 means the call never reached the program, and the content
// type is then the reason.
void lane(const char* command, const char* headers, const char* key, JSCValue* body, JSCValue* done, gpointer data) {
  if (!jsc_value_is_function(done)) return;
  JSCContext* ctx = jsc_value_get_context(done);
  WebKitWebPage* page = webkit_web_extension_get_page(extension, GPOINTER_TO_UINT(data));
  JSCValue* none = jsc_value_new_null(ctx);
  const void* bytes = nullptr;
  gsize size = 0;
  GVariant* inline_part = nullptr;
  GUnixFDList* fds = nullptr;
  const char* failure = nullptr;
  if (!page) failure = "the page is gone";
  else if (jsc_value_is_number(body)) {
    if (!pack_grown(body, &inline_part, &fds)) failure = "the body filled in pieces is gone";
  } else if (!jsc_value_is_null(body) && !jsc_value_is_undefined(body) && !bytes_of(body, bytes, size))
    failure = "the body must be an ArrayBuffer or a Uint8Array";
  else if (!pack_unwritten_answer(bytes, size, &inline_part, &fds) && !pack_body(bytes, size, &inline_part, &fds))
    failure = "no memory file for the body";
  if (failure) {
    call_back(done, 0, failure, none);
    g_object_unref(none);
    return;
  }
  g_object_unref(none);
  GVariant* params =
      g_variant_new("(sss@ay)", command ? command : "", headers ? headers : "{}", key ? key : "", inline_part);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kLaneCall, params, fds);
  if (fds) g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, new PendingCall{JSC_VALUE(g_object_ref(done))});
}

// Only the page itself gets the lane: its main frame at the program's own origin, never a
// frame inside it nor anything the main frame might be sent to.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || std::strncmp(uri, kPageOrigin, std::strlen(kPageOrigin)) != 0) return;
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* fn = jsc_value_new_function(ctx, kLaneFunction, G_CALLBACK(lane), GUINT_TO_POINTER(webkit_web_page_get_id(page)),
                                        nullptr, G_TYPE_NONE, 5, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                        JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* begin = jsc_value_new_function(ctx, "begin", G_CALLBACK(begin_body), nullptr, nullptr, G_TYPE_UINT, 0);
  JSCValue* append = jsc_value_new_function(ctx, "append", G_CALLBACK(append_body), nullptr, nullptr, G_TYPE_BOOLEAN, 2,
                                            G_TYPE_UINT, JSC_TYPE_VALUE);
  jsc_value_object_set_property(fn, "begin", begin);
  jsc_value_object_set_property(fn, "append", append);
  g_object_unref(begin);
  g_object_unref(append);
  jsc_context_set_value(ctx, kLaneFunction, fn);
  g_object_unref(fn);
  g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* ext) {
  extension = ext;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
