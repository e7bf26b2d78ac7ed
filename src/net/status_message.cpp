/*
 * Turns a chat endpoint's error status and body into one line for the user: a fixed prefix, the
 * status, a hint for three of the statuses, and the body's message cut to 300 code points.
 */
#include "net/status_message.h"

#include "main/json_parse.h"
#include "platform/utf8.h"

namespace penlume::net {
namespace {

constexpr std::size_t kDetailScalars = 300;

std::string detail_of(std::string_view body) {
  std::string text = utf8_lossy(body);
  JsonParse parsed = parse_json(text);
  if (parsed.value && parsed.value->is_object()) {
    const json& v = *parsed.value;
    const json* found = nullptr;
    // Example: {"error":{"message":"bad key"}} gives "bad key", and {"error":"x"} gives "x"; an
    // error object without a message is shown as its JSON text.
    if (auto e = v.find("error"); e != v.end()) {
      if (e->is_object() && e->contains("message")) found = &(*e)["message"];
      else found = &*e;
    } else if (auto m = v.find("message"); m != v.end()) {
      found = &*m;
    }
    if (found) return found->is_string() ? found->get<std::string>() : found->dump();
  }
  // A body that is not a JSON object, or that has neither member, is shown whole as text.
  return text;
}

std::string first_scalars(const std::string& utf8, std::size_t n) {
  std::size_t i = 0;
  // Each step moves past one lead byte and its continuation bytes, so a cut never splits a
  // character: "中a" with n = 1 keeps three bytes.
  for (std::size_t count = 0; i < utf8.size() && count < n; ++count) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return utf8.substr(0, i);
}

const char* hint_for(long status) {
  switch (status) {
    case 401: return "（API Key 不正确或已失效）";
    case 404: return "（接口地址或模型名称不对）";
    case 429: return "（请求太频繁或余额不足）";
    // Every other status gets no hint.
    default: return "";
  }
}

}  // namespace

std::string chat_status_message(long status, std::string_view body) {
  return "接口返回 " + std::to_string(status) + hint_for(status) + "：" + first_scalars(detail_of(body), kDetailScalars);
}

}  // namespace penlume::net
