#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "shell/body_stream.h"
#include "shell/content_type.h"
#include "shell/local_file_answer.h"
#include "shell/scheme_reply.h"

namespace penlume::shell {
namespace {

// Documents are hostile: nothing they hold may decide where the page takes code from. The kit
// needs inline styles (formulas, diagrams and charts set style attributes and elements) and a
// worker made from a blob (the diagram renderer's). The hash is index.html's one inline script.
// The page submits no form: a form in a document would post what is typed into it.
constexpr const char* kPagePolicy =
    "default-src penlume://app; "
    "script-src penlume://app 'sha256-T8Hm787pF5wvSu9CvWIXXBMniFI3K9JDRGlfsNLhCfs='; "
    "worker-src penlume://app blob:; "
    "style-src penlume://app 'unsafe-inline'; "
    "font-src penlume://app; "
    "img-src penlume://app asset: http: https: data: blob:; "
    "media-src asset: http: https: data: blob:; "
    "connect-src penlume://app ipc://localhost asset: http: https: data: blob:; "
    "frame-src https:; "
    "object-src 'none'; "
    "form-action 'none'; "
    "base-uri 'none'";

std::string unescaped(const char* text) {
  if (!text) return "";
  char* raw = g_uri_unescape_string(text, nullptr);
  if (!raw) return "";
  std::string out(raw);
  g_free(raw);
  return out;
}

std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

struct LocalLookup {
  WebKitURISchemeRequest* request;
  std::string uri, range_header;
};

void finish_local(GObject*, GAsyncResult* result, gpointer data) {
  auto* lookup = static_cast<LocalLookup*>(data);
  auto* answer = static_cast<LocalAnswer*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  if (answer->fd < 0) {
    finish_with_body(lookup->request, answer->head, answer->head.status == 404 ? "not found" : "");
  } else {
    GInputStream* body = file_body_stream(answer->fd, answer->offset, answer->length);
    finish_with_stream(lookup->request, answer->head, body, answer->length);
    g_object_unref(body);
  }
  delete answer;
  g_object_unref(lookup->request);
  delete lookup;
}

}  // namespace

const char* page_policy() { return kPagePolicy; }

void serve_page_file(WebKitURISchemeRequest* request, const AssetTable& assets) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = parsed ? unescaped(g_uri_get_path(parsed)) : "";
  if (parsed) g_uri_unref(parsed);
  std::optional<std::string> body;
  if (host == "app") body = assets.read(path);
  ReplyHead head{body ? 200 : 404, body ? content_type_for(path) : "text/plain; charset=utf-8",
                 {{"Content-Security-Policy", kPagePolicy}}};
  finish_with_body(request, head, body ? std::move(*body) : "not found");
}

void serve_local_file(WebKitURISchemeRequest* request) {
  // The request is touched only on the main thread: here and when the answer is back.
  auto* lookup = new LocalLookup{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                 webkit_uri_scheme_request_get_uri(request), request_header(request, "Range")};
  GTask* task = g_task_new(nullptr, nullptr, finish_local, lookup);
  g_task_set_task_data(task, lookup, nullptr);
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* lookup = static_cast<LocalLookup*>(data);
    g_task_return_pointer(task, new LocalAnswer(answer_local_file(lookup->uri, lookup->range_header)), nullptr);
  });
  g_object_unref(task);
}

}  // namespace penlume::shell
