#pragma once
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "main/request.h"
#include "main/work_queue.h"

namespace penlume::shell {

// What the ipc scheme does with a well-formed call from the page. `command` and
// `builtin_allowed` are called on the intake thread; `builtin` on the main thread.
struct IpcRoutes {
  // Program commands: false when the name is not one.
  std::function<bool(Request&&)> command;
  // The shell's own commands, "plugin:<facility>|<name>", already checked against the permissions.
  std::function<void(const std::string& name, const json& args, std::shared_ptr<Responder>)> builtin;
  std::function<bool(const std::string& name)> builtin_allowed;
  // The main view whose page alone may call, and the key its main frame sends.
  WebKitWebView* view = nullptr;
  std::string key;
};

// ipc://localhost/<command>: POST with a JSON or raw body; answers 200 with JSON or bytes,
// 400 with the rejection text, 403 for any caller but the page's main frame.
// Bodies are read without holding the main loop and decoded on a thread of their own; calls
// are routed in the order they arrived, whatever the size of the bodies before them.
// The same calls also arrive by the lane (lane_protocol.h) and are checked the same way.
class IpcIntake {
 public:
  explicit IpcIntake(IpcRoutes routes);
  // Main thread.
  void serve(WebKitURISchemeRequest* request);
  // A user message from the main view's web process: a call by the lane, answered in its
  // reply, in one order with the scheme's calls. False for a message that is not one.
  bool serve_message(WebKitUserMessage* message);

 private:
  struct Arrival;
  void route_ready();
  void route(Arrival& call);
  IpcRoutes routes_;
  std::deque<std::shared_ptr<Arrival>> arrivals_;  // main thread only
  WorkQueue decoder_{1};
};

}  // namespace penlume::shell
