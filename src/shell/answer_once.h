#pragma once
#include <atomic>
#include <string>

#include "main/request.h"

namespace penlume::shell {

// A page call's answer, whichever way the call came: the first reply or rejection is sent as
// a status, a content type and a body; every later one is dropped.
class AnswerOnce : public Responder {
 public:
  void reply(Reply r) final {
    if (answered_.exchange(true)) return;
    send(200, r.kind == Reply::Kind::Json ? "application/json" : "application/octet-stream", std::move(r.body));
  }
  void reject(std::string message) final {
    if (answered_.exchange(true)) return;
    send(400, "text/plain; charset=utf-8", std::move(message));
  }

 protected:
  // Called once, on the answering thread.
  virtual void send(int status, std::string type, std::string body) = 0;

 private:
  std::atomic<bool> answered_{false};
};

}  // namespace penlume::shell
