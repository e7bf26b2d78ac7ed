#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "main/request.h"

namespace penlume::shell {

// What the ipc scheme does with a well-formed call from the page.
struct IpcRoutes {
  // Program commands: false when the name is not one.
  std::function<bool(Request&&)> command;
  // The shell's own commands, "plugin:<facility>|<name>", already checked against the permissions.
  std::function<void(const std::string& name, const json& args, std::shared_ptr<Responder>)> builtin;
  std::function<bool(const std::string& name)> builtin_allowed;
  // The main view whose page alone may call.
  WebKitWebView* view = nullptr;
};

// ipc://localhost/<command>: POST with a JSON or raw body; answers 200 with JSON or bytes,
// 400 with the rejection text, 403 for any caller but the page.
void serve_ipc(WebKitURISchemeRequest* request, const IpcRoutes& routes);

}  // namespace penlume::shell
