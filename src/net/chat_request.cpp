/*
 * Turns the page's req argument into a ChatReq and builds the streaming body posted to the chat
 * endpoint. Every decoding failure throws a CommandError worded by the Args helpers under the key
 * "req".
 */
#include "net/chat_request.h"

#include <cmath>

namespace penlume::net {
namespace {

constexpr const char* kKey = "req";

}  // namespace

ChatReq decode_chat_req(const Args& args) {
  const json& v = args.value(kKey);
  auto fail = [&](const std::string& reason) { throw CommandError(args.invalid(kKey, reason)); };
  if (!v.is_object()) fail(args.type_mismatch(v, "struct ChatReq"));
  auto field = [&](const char* name) -> const json& {
    auto it = v.find(name);
    if (it == v.end()) fail(std::string("missing field `") + name + "`");
    return *it;
  };
  auto text = [&](const char* name) {
    const json& f = field(name);
    if (!f.is_string()) fail(args.type_mismatch(f, "a string"));
    return f.get<std::string>();
  };
  ChatReq out;
  out.id = text("id");
  out.base_url = text("baseUrl");
  out.model = text("model");
  // messages is kept as any JSON value; its type is not checked.
  out.messages = field("messages");
  // A null temperature counts as absent, and chat_body then uses 0.7.
  if (auto it = v.find("temperature"); it != v.end() && !it->is_null()) {
    if (!it->is_number()) fail(args.type_mismatch(*it, "f64"));
    out.temperature = it->get<double>();
  }
  return out;
}

std::string chat_body(const ChatReq& req) {
  double t = req.temperature.value_or(0.7);
  json body = {{"messages", req.messages}, {"model", req.model}, {"stream", true}};
  // NaN or infinity has no JSON number form, so it is sent as null.
  body["temperature"] = std::isfinite(t) ? json(t) : json(nullptr);
  return body.dump();
}

}  // namespace penlume::net
