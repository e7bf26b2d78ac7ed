/*
 * Reads a page call that arrived as a WebKit user message and answers it. read_lane_call checks
 * the parameter type, decodes the command, keeps the headers only if they are a JSON object of
 * strings, and unpacks the body. LaneResponder answers from any thread: it packs the body there,
 * then posts the reply and the release of each message reference to the main thread, where
 * send_answer builds the reply with the body inline or as a descriptor.
 */
#include "shell/lane_call.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstring>

#include "main/json_parse.h"
#include "shell/answer_once.h"
#include "shell/ipc_call.h"
#include "shell/lane_protocol.h"
#include "shell/main_thread.h"
#include "platform/sealed_bytes.h"

namespace penlume::shell {
namespace {

// Main thread.
void send_answer(WebKitUserMessage* message, guint status, const std::string& type, GVariant* body, GUnixFDList* fds) {
  WebKitUserMessage* answer =
      webkit_user_message_new_with_fd_list(kLaneCall, g_variant_new("(us@ay)", status, type.c_str(), body), fds);
  if (fds) g_object_unref(fds);
  webkit_user_message_send_reply(message, answer);
}

class LaneResponder : public AnswerOnce {
 public:
  explicit LaneResponder(WebKitUserMessage* m) : message_(WEBKIT_USER_MESSAGE(g_object_ref(m))) {}
  // The message may be let go only on the main thread, where WebKit's objects live.
  ~LaneResponder() override {
    auto* m = message_;
    // The destructor may run on the answering thread, so the last unref is posted.
    post_main([m] { g_object_unref(m); });
  }

 private:
  // The copy into the memory file is made here, on the answering thread, not the main one.
  void send(int status, std::string type, std::string body) override {
    GVariant* inline_part = nullptr;
    GUnixFDList* fds = nullptr;
    if (!pack_body(body.data(), body.size(), &inline_part, &fds)) {
      refuse();
      return;
    }
    post(status, std::move(type), inline_part, fds);
  }
  // A large body already in a memory file crosses as that file, sealed here.
  void send_file(int status, std::string type, std::shared_ptr<MemoryFile> file) override {
    // Only a file over kMostInline that could be sealed goes as its own duplicate descriptor,
    // which the list then owns; a 10-byte file, or one that seal refuses, falls back to the base
    // class's answer.
    int fd = file->size() > kMostInline && seal(file->fd()) ? ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
      AnswerOnce::send_file(status, std::move(type), std::move(file));
      return;
    }
    post(status, std::move(type), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
         g_unix_fd_list_new_from_array(&fd, 1));
  }
  void refuse() {
    GVariant* inline_part = nullptr;
    GUnixFDList* fds = nullptr;
    pack_body(kHandOverFailed, std::strlen(kHandOverFailed), &inline_part, &fds);
    post(400, "text/plain; charset=utf-8", inline_part, fds);
  }
  void post(int status, std::string type, GVariant* inline_part, GUnixFDList* fds) {
    // Sinks the floating variant so it lives until the posted job has sent it.
    g_variant_ref_sink(inline_part);
    // A reference of the job's own, so the reply can still be sent after the responder is gone.
    auto* m = WEBKIT_USER_MESSAGE(g_object_ref(message_));
    post_main([m, status, type = std::move(type), inline_part, fds] {
      send_answer(m, static_cast<guint>(status), type, inline_part, fds);
      g_variant_unref(inline_part);
      g_object_unref(m);
    });
  }
  WebKitUserMessage* message_;
};

}  // namespace

std::optional<LaneCall> read_lane_call(WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  // The type check makes the g_variant_get format below match, so the tuple cannot be misread.
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kLaneCallType))) return std::nullopt;
  const char *command = nullptr, *headers = nullptr, *key = nullptr;
  GVariant* inline_part = nullptr;
  g_variant_get(params, "(&s&s&s@ay)", &command, &headers, &key, &inline_part);
  LaneCall call{command_name_of(command), key, {}, {}};
  JsonParse parsed = parse_json(headers);
  bool readable = parsed.value && parsed.value->is_object();
  if (readable) {
    for (const auto& [name, value] : parsed.value->items()) {
      // One non-string value rejects the whole call.
      if (!value.is_string()) {
        readable = false;
        break;
      }
      add_request_header(call.headers, name, value.get<std::string>());
    }
  }
  // Inline bytes stay valid as long as the message does.
  std::optional<PackedBody> body = readable ? unpack_body(inline_part, webkit_user_message_get_fd_list(message)) : std::nullopt;
  // The @ay part is a new reference; the strings borrowed with &s stay with the parameters.
  g_variant_unref(inline_part);
  if (!body) return std::nullopt;
  call.body = *body;
  return call;
}

std::shared_ptr<Responder> lane_responder(WebKitUserMessage* message) {
  return std::make_shared<LaneResponder>(message);
}

void answer_lane_call(WebKitUserMessage* message, guint status, const std::string& text) {
  GVariant* inline_part = nullptr;
  GUnixFDList* fds = nullptr;
  pack_body(text.data(), text.size(), &inline_part, &fds);
  send_answer(message, status, "text/plain; charset=utf-8", inline_part, fds);
}

}  // namespace penlume::shell
