/*
 * Takes the page's calls from the ipc URI scheme and from lane messages, checks who sent them, and
 * routes them in arrival order. serve answers a preflight, refuses any caller but the main frame
 * with the right origin and key, requires POST, then queues an Arrival and reads its body without
 * blocking. serve_message builds an Arrival from a lane message whose body is already whole.
 * route_ready moves the leading arrivals whose bodies are complete, in order, to the one-thread
 * decoder. There route decodes the arguments, sends "plugin:" commands to the main thread and the
 * rest to routes_.command. Scheme answers go back through IpcResponder, which finishes the request
 * on the main thread.
 */
#include "shell/ipc.h"

#include <libsoup/soup.h>

#include <cstring>
#include <map>

#include <unistd.h>

#include "shell/answer_once.h"
#include "shell/ipc_body.h"
#include "shell/ipc_call.h"
#include "shell/ipc_key.h"
#include "shell/lane_call.h"
#include "shell/lane_protocol.h"
#include "shell/main_thread.h"
#include "shell/mapped_body.h"
#include "shell/scheme_reply.h"

namespace penlume::shell {
namespace {

constexpr const char* kOrigin = "penlume://app";

// Holds a reference to the scheme request from the call's arrival until the responder is
// destroyed.
class IpcResponder : public AnswerOnce {
 public:
  explicit IpcResponder(WebKitURISchemeRequest* r) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  // The last reference may be this one, and WebKit's objects end on the main thread.
  ~IpcResponder() override {
    auto* req = request_;
    post_main([req] { g_object_unref(req); });
  }

 private:
  void send(int status, std::string type, std::string body) override {
    // Each send takes its own reference, so the request stays alive until the main thread has
    // finished it, even if the responder ends first.
    auto* req = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    post_main([req, status, type = std::move(type), body = std::move(body)]() mutable {
      finish_request(req, status, type, std::move(body), kOrigin);
      g_object_unref(req);
    });
  }
  WebKitURISchemeRequest* request_;
};

bool showing_page(WebKitWebView* view) {
  const char* page = webkit_web_view_get_uri(view);
  // A prefix match against kPageOrigin, so a view that has moved to another page is refused.
  return page && std::strncmp(page, kPageOrigin, std::strlen(kPageOrigin)) == 0;
}

// The page's main frame alone holds the key; frames inside it share its view and origin.
bool from_main_frame(WebKitURISchemeRequest* request, const IpcRoutes& routes, SoupMessageHeaders* headers) {
  // A request from another view fails here.
  if (webkit_uri_scheme_request_get_web_view(request) != routes.view || !showing_page(routes.view)) return false;
  if (!headers) return false;
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  // Both the Origin header and the key header must match.
  return origin && std::strcmp(origin, kOrigin) == 0 &&
         ipc_key_matches(routes.key, soup_message_headers_get_one(headers, kIpcKeyHeader));
}

// Every header is passed through add_request_header into the map.
std::map<std::string, std::string> lower_case_headers(SoupMessageHeaders* headers) {
  std::map<std::string, std::string> out;
  soup_message_headers_foreach(
      headers,
      [](const char* n, const char* v, gpointer data) {
        add_request_header(*static_cast<std::map<std::string, std::string>*>(data), n, v);
      },
      &out);
  return out;
}

}  // namespace

struct IpcIntake::Arrival {
  Request request;
  BodyPieces body;
  // -1 means the body is held in `body` as pieces.
  int body_fd = -1;  // a lane call's body
  // Set once the body is complete; route_ready stops at the first arrival that lacks it.
  bool read = false;
  ~Arrival() {
    // The descriptor is closed however the call ends, refused or routed.
    if (body_fd >= 0) ::close(body_fd);
  }
};

IpcIntake::IpcIntake(IpcRoutes routes) : routes_(std::move(routes)) {}

void IpcIntake::serve(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Answered before the caller check, with an empty body.
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    finish_request(request, 204, "text/plain", "", kOrigin);
    return;
  }
  if (!from_main_frame(request, routes_, headers)) {
    // Readable by the page's own frames, so a refusal is told from a failed load.
    finish_request(request, 403, "text/plain; charset=utf-8", "forbidden", kOrigin);
    return;
  }
  if (!method || std::strcmp(method, "POST") != 0) {
    finish_request(request, 400, "text/plain; charset=utf-8", "IPC calls must use POST", kOrigin);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto call = std::make_shared<Arrival>();
  call->request.command = command_name_of(path ? path : "");
  call->request.headers = lower_case_headers(headers);
  call->request.responder = std::make_shared<IpcResponder>(request);
  // Queued before its body is read, so its place in the order is fixed when it arrives.
  arrivals_.push_back(call);
  // The callback holds the shared Arrival, so it outlives the read. route_ready may then release
  // later arrivals whose bodies finished first.
  read_request_body(request, [this, call](BodyPieces body) {
    call->body = std::move(body);
    call->read = true;
    route_ready();
  });
}

bool IpcIntake::serve_message(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::strcmp(name, kLaneCall) != 0) return false;
  std::optional<LaneCall> lane = read_lane_call(message);
  if (!lane) {
    answer_lane_call(message, 400, "the call is not readable");
    return true;
  }
  auto call = std::make_shared<Arrival>();
  // Taken before the checks, so a refused call still closes the descriptor when the Arrival goes
  // out of scope.
  call->body_fd = lane->body.fd;  // closed with the arrival, whatever becomes of the call
  // Lane calls are checked by the page shown and the key alone, with no Origin header.
  if (!showing_page(routes_.view) || !ipc_key_matches(routes_.key, lane->key.c_str())) {
    answer_lane_call(message, 403, "forbidden");
    return true;
  }
  // With no descriptor, the body is copied out of the message into a single piece; a size of 0
  // leaves the body empty.
  if (call->body_fd < 0 && lane->body.size > 0) {
    call->body.push_back({std::unique_ptr<char[]>(new char[lane->body.size]), lane->body.size});
    lane->body.read_into(call->body.back().bytes.get());
  }
  call->request.command = std::move(lane->command);
  call->request.headers = std::move(lane->headers);
  call->request.responder = lane_responder(message);
  call->read = true;
  arrivals_.push_back(call);
  route_ready();
  return true;
}

// A call whose body is in waits for every call that arrived before it.
void IpcIntake::route_ready() {
  // For example, if A is still reading and B has finished, nothing moves; once A is read, both are
  // posted, A first.
  while (!arrivals_.empty() && arrivals_.front()->read) {
    auto call = std::move(arrivals_.front());
    arrivals_.pop_front();
    // decoder_ has one thread, so route runs one call at a time, in the order posted.
    decoder_.post([this, call] { route(*call); });
  }
}

// On the intake thread, one call at a time in arrival order.
void IpcIntake::route(Arrival& call) {
  Request& req = call.request;
  std::optional<RawBytes> body;
  // Inline pieces are joined into one body; a descriptor's body is mapped, and a failed mapping
  // rejects the call.
  if (call.body_fd < 0) body = join_pieces(std::move(call.body));
  else if (!(body = map_sealed(call.body_fd))) {
    req.responder->reject("the call's body is not readable");
    return;
  }
  // A non-empty result is the refusal text for the page.
  if (auto refused = read_arguments(req, std::move(*body))) {
    req.responder->reject(std::move(*refused));
    return;
  }
  const std::string& name = req.command;
  // "plugin:" names are checked here on the intake thread and run on the main thread.
  if (name.rfind("plugin:", 0) == 0) {
    if (!routes_.builtin_allowed(name)) {
      req.responder->reject(shown_name(name) + " not allowed. Command not found in the permissions of window \"main\"");
      return;
    }
    post_main([this, name, args = std::move(req.args), responder = req.responder] {
      routes_.builtin(name, args, responder);
    });
    return;
  }
  // The responder and the shown name are kept before req is moved into command, so a rejection can
  // still be sent.
  auto responder = req.responder;
  std::string shown = shown_name(name);
  if (!routes_.command(std::move(req))) responder->reject("Command " + shown + " not found");
}

}  // namespace penlume::shell
