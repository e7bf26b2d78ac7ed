#include "shell/lane_call.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <cctype>

#include "main/json_parse.h"
#include "shell/ipc_call.h"
#include "shell/ipc_key.h"
#include "shell/lane_protocol.h"
#include "shell/main_thread.h"
#include "shell/sealed_bytes.h"

namespace penlume::shell {
namespace {

// Main thread. The descriptor, when there is one, goes with the answer.
void send_answer(WebKitUserMessage* message, guint status, const std::string& type, int fd) {
  GUnixFDList* fds = nullptr;
  if (fd >= 0) fds = g_unix_fd_list_new_from_array(&fd, 1);
  WebKitUserMessage* answer = webkit_user_message_new_with_fd_list(
      kLaneCall, g_variant_new(kLaneAnswerType, status, type.c_str()), fds);
  if (fds) g_object_unref(fds);
  webkit_user_message_send_reply(message, answer);
}

class LaneResponder : public Responder {
 public:
  explicit LaneResponder(WebKitUserMessage* m) : message_(WEBKIT_USER_MESSAGE(g_object_ref(m))) {}
  // The message may be let go only on the main thread, where WebKit's objects live.
  ~LaneResponder() override {
    auto* m = message_;
    post_main([m] { g_object_unref(m); });
  }
  void reply(Reply r) override {
    if (answered_.exchange(true)) return;
    finish(200, r.kind == Reply::Kind::Json ? "application/json" : "application/octet-stream", r.body);
  }
  void reject(std::string message) override {
    if (answered_.exchange(true)) return;
    finish(400, "text/plain; charset=utf-8", message);
  }

 private:
  // The copy into the memory file is made here, on the answering thread, not the main one.
  void finish(guint status, std::string type, const std::string& body) {
    int fd = body.empty() ? -1 : sealed_copy(body.data(), body.size());
    if (!body.empty() && fd < 0) {
      status = 400;
      type = "text/plain; charset=utf-8";
    }
    auto* m = WEBKIT_USER_MESSAGE(g_object_ref(message_));
    post_main([m, status, type = std::move(type), fd] {
      send_answer(m, status, type, fd);
      g_object_unref(m);
    });
  }
  WebKitUserMessage* message_;
  std::atomic<bool> answered_{false};
};

}  // namespace

std::optional<LaneCall> read_lane_call(WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kLaneCallType))) return std::nullopt;
  const char *command = nullptr, *headers = nullptr, *key = nullptr;
  g_variant_get(params, "(&s&s&s)", &command, &headers, &key);
  JsonParse parsed = parse_json(headers);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  LaneCall call{command_name_of(command), key, {}, -1};
  for (const auto& [name, value] : parsed.value->items()) {
    if (!value.is_string()) return std::nullopt;
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != kIpcKeyHeader) call.headers[lower] = value.get<std::string>();
  }
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  int count = fds ? g_unix_fd_list_get_length(fds) : 0;
  if (count > 1) return std::nullopt;
  if (count == 1 && (call.body_fd = g_unix_fd_list_get(fds, 0, nullptr)) < 0) return std::nullopt;
  return call;
}

std::shared_ptr<Responder> lane_responder(WebKitUserMessage* message) {
  return std::make_shared<LaneResponder>(message);
}

void answer_lane_call(WebKitUserMessage* message, guint status, const std::string& text) {
  send_answer(message, status, "text/plain; charset=utf-8", text.empty() ? -1 : sealed_copy(text.data(), text.size()));
}

}  // namespace penlume::shell
