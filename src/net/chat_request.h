#pragma once
#include <optional>
#include <string>

#include "main/args.h"
#include "main/json.h"

namespace penlume::net {

struct ChatReq {
  std::string id;
  std::string base_url;
  std::string model;
  json messages;
  std::optional<double> temperature;  // none: 0.7
};

// Decodes the `req` argument of ai_chat; a missing or mistyped member fails with the bridge's
// argument error.
ChatReq decode_chat_req(const Args& args);

// The JSON text posted to the service: members in byte order, streaming asked for.
std::string chat_body(const ChatReq& req);

}  // namespace penlume::net
