#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <system_error>

#include "main/request.h"

namespace penlume::shell {

// What the page is told when an answer's bytes could not be handed over.
inline constexpr const char* kHandOverFailed = "传输已中断，请重试";

// A page call's answer, whichever way the call came: the first reply or rejection is sent as
// a status, a content type and a body; every later one is dropped.
class AnswerOnce : public Responder {
 public:
  void reply(Reply r) final {
    if (answered_.exchange(true)) return;
    std::string type = r.kind == Reply::Kind::Json ? "application/json" : "application/octet-stream";
    if (r.file) send_file(200, std::move(type), std::move(r.file));
    else send(200, std::move(type), std::move(r.body));
  }
  void reject(std::string message) final {
    if (answered_.exchange(true)) return;
    send(400, "text/plain; charset=utf-8", std::move(message));
  }

 protected:
  // Called once, on the answering thread.
  virtual void send(int status, std::string type, std::string body) = 0;
  // The same with the body in a memory file; a way in that cannot hand the file on reads it.
  virtual void send_file(int status, std::string type, std::shared_ptr<MemoryFile> file) {
    std::string body;
    try {
      body = file->read_all();
    } catch (const std::system_error&) {
      send(400, "text/plain; charset=utf-8", kHandOverFailed);
      return;
    }
    send(status, std::move(type), std::move(body));
  }

 private:
  std::atomic<bool> answered_{false};
};

}  // namespace penlume::shell
