#pragma once
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "main/request.h"
#include "shell/lane_body.h"

namespace penlume::shell {

// A call that came by the lane, as read from its user message on the main thread.
struct LaneCall {
  std::string command;  // sent percent-encoded, as the scheme's path carries it
  std::string key;
  std::map<std::string, std::string> headers;  // names in lower case, the key's left out
  PackedBody body;                             // its descriptor owned by the caller
};

// Nothing when the message is not a well-formed lane call.
std::optional<LaneCall> read_lane_call(WebKitUserMessage* message);

// Answers a lane call once, from any thread, with its body as a sealed memory file.
std::shared_ptr<Responder> lane_responder(WebKitUserMessage* message);

// Answers at once on the main thread, for a call that is refused before it is routed.
void answer_lane_call(WebKitUserMessage* message, guint status, const std::string& text);

}  // namespace penlume::shell
