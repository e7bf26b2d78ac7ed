#include "main/command_groups.h"
#include "net/http_request.h"

namespace penlume {

void register_http_request(CommandTable& t) {
  // A network call of up to 300 s: on the blocking pool, never on the command thread.
  t.add("http_request", Shape::Blocking, [](Call& c) { return Reply::bytes(net::http_request_task(c.request)); });
}

}  // namespace penlume
