#include "shell/ipc.h"

#include <libsoup/soup.h>

#include <atomic>
#include <cstring>

#include "shell/main_thread.h"
#include "shell/scheme_reply.h"

namespace penlume::shell {
namespace {

constexpr const char* kOrigin = "penlume://app";

class IpcResponder : public Responder {
 public:
  explicit IpcResponder(WebKitURISchemeRequest* r) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~IpcResponder() override { g_object_unref(request_); }

  void reply(Reply r) override {
    if (answered_.exchange(true)) return;
    std::string type = r.kind == Reply::Kind::Json ? "application/json" : "application/octet-stream";
    finish(200, type, std::move(r.body));
  }
  void reject(std::string message) override {
    if (answered_.exchange(true)) return;
    finish(400, "text/plain; charset=utf-8", std::move(message));
  }

 private:
  void finish(int status, std::string type, std::string body) {
    auto* req = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    post_main([req, status, type = std::move(type), body = std::move(body)]() mutable {
      finish_request(req, status, type, std::move(body), kOrigin);
      g_object_unref(req);
    });
  }
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  std::string out;
  if (!in) return out;
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  g_object_unref(in);
  return out;
}

bool from_page(WebKitURISchemeRequest* request, WebKitWebView* view, SoupMessageHeaders* headers) {
  if (webkit_uri_scheme_request_get_web_view(request) != view) return false;
  const char* page = webkit_web_view_get_uri(view);
  if (!page || std::strncmp(page, "penlume://app/", 14) != 0) return false;
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin && std::strcmp(origin, kOrigin) == 0;
}

}  // namespace

void serve_ipc(WebKitURISchemeRequest* request, const IpcRoutes& routes) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    finish_request(request, 204, "text/plain", "", kOrigin);
    return;
  }
  if (!from_page(request, routes.view, headers)) {
    finish_request(request, 403, "text/plain; charset=utf-8", "forbidden");
    return;
  }
  if (!method || std::strcmp(method, "POST") != 0) {
    finish_request(request, 400, "text/plain; charset=utf-8", "IPC calls must use POST", kOrigin);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* name_raw = g_uri_unescape_string(path && *path == '/' ? path + 1 : (path ? path : ""), nullptr);
  std::string name = name_raw ? name_raw : "";
  g_free(name_raw);

  Request req;
  req.command = name;
  req.responder = std::make_shared<IpcResponder>(request);
  if (headers) {
    soup_message_headers_foreach(
        headers,
        [](const char* n, const char* v, gpointer out) {
          std::string key(n);
          for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          (*static_cast<std::map<std::string, std::string>*>(out))[key] = v;
        },
        &req.headers);
  }
  std::string body = read_body(request);
  std::string type = req.headers.count("content-type") ? req.headers["content-type"] : "";
  if (type.rfind("application/json", 0) == 0 || type.empty()) {
    json parsed = body.empty() ? json::object() : json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      req.responder->reject("invalid args for command `" + name + "`: the body is not a JSON object");
      return;
    }
    req.args = std::move(parsed);
  } else {
    req.raw = true;
    req.bytes = std::move(body);
  }

  if (name.rfind("plugin:", 0) == 0) {
    if (!routes.builtin_allowed(name)) {
      req.responder->reject(name + " not allowed. Command not found in the permissions of window \"main\"");
      return;
    }
    routes.builtin(name, req.args, req.responder);
    return;
  }
  auto responder = req.responder;
  if (!routes.command(std::move(req))) responder->reject("Command " + name + " not found");
}

}  // namespace penlume::shell
