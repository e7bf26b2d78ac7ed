#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "main/request.h"
#include "platform/sealed_bytes.h"

namespace penlume::shell {

// What the page is told when an answer's bytes could not be handed over.
inline constexpr const char* kHandOverFailed = "传输已中断，请重试";

// A page call's answer, whichever way the call came: the first reply or rejection is sent as
// a status, a content type and a body; every later one is dropped.
class AnswerOnce : public Responder {
 public:
  void reply(Reply r) final {
    if (answered_.exchange(true)) return;
    if (r.sealed) {
      send_file(std::move(r.sealed));
      return;
    }
    send(200, r.kind == Reply::Kind::Json ? "application/json" : "application/octet-stream", std::move(r.body));
  }
  void reject(std::string message) final {
    if (answered_.exchange(true)) return;
    send(400, "text/plain; charset=utf-8", std::move(message));
  }

 protected:
  // Called once, on the answering thread.
  virtual void send(int status, std::string type, std::string body) = 0;
  // Bytes in a sealed memory file; a way that carries no descriptor sends the bytes themselves.
  virtual void send_file(std::shared_ptr<const SealedFile> file) {
    std::optional<std::size_t> size = sealed_size(file->fd());
    std::string bytes(size.value_or(0), '\0');
    if (!size || !read_whole(file->fd(), bytes.data(), bytes.size())) {
      send(400, "text/plain; charset=utf-8", kHandOverFailed);
      return;
    }
    send(200, "application/octet-stream", std::move(bytes));
  }

 private:
  std::atomic<bool> answered_{false};
};

}  // namespace penlume::shell
