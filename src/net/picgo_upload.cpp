/*
 * Uploads a picture through a PicGo-style local server. It posts the JSON {"list": [path]} to
 * "picgoUrl" or the default endpoint, so the server reads the file itself by its path. The answer
 * counts as a success only when "success" is true and the first result is a string that passes
 * is_url_text. Otherwise the answer's "message" string, if there is one, becomes the failure text.
 */
#include "main/json_parse.h"
#include "main/paths.h"
#include "net/answer_url.h"
#include "net/json_str_field.h"
#include "net/network_error_message.h"
#include "net/upload_answer.h"
#include "net/upload_protocols.h"
#include "platform/utf8.h"

namespace penlume::net {
namespace {

constexpr const char* kDefaultEndpoint = "http://127.0.0.1:36677/upload";

// This test is narrower than network_error_message's: TLS and proxy faults are not taken as a
// server that is not running, and a time-out counts only when no connection was made.
bool no_connection(const HttpFailure& f) {
  switch (f.code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return true;
    case CURLE_OPERATION_TIMEDOUT: return !f.connected;
    default: return false;
  }
}

const json* first_result(const json& answer) {
  if (!answer.is_object()) return nullptr;
  auto result = answer.find("result");
  if (result == answer.end()) return nullptr;
  // result may be an array or an object keyed "0"; an empty array or a missing key gives null.
  if (result->is_array()) return result->empty() ? nullptr : &(*result)[0];
  if (!result->is_object()) return nullptr;
  auto zero = result->find("0");
  return zero == result->end() ? nullptr : &*zero;
}

}  // namespace

UploadResult picgo_upload(const json& settings, const std::filesystem::path& file, long limit_seconds) {
  HttpRequest http;
  http.method = "POST";
  http.url = json_str_field(settings, "picgoUrl");
  if (http.url.empty()) http.url = kDefaultEndpoint;
  http.headers = {{"Content-Type", "application/json"}};
  http.body = json({{"list", {path_text(file)}}}).dump();
  http.total_limit_seconds = limit_seconds;
  UploadAnswer answer = send_upload(http);
  if (answer.failure) {
    if (no_connection(*answer.failure)) {
      return {std::nullopt, "连接不到 PicGo：请先打开 PicGo / PicList 并开启 Server（默认端口 36677）"};
    }
    return {std::nullopt, network_error_message(*answer.failure)};
  }
  JsonParse parsed = parse_json(utf8_lossy(answer.body));
  // An answer that is not JSON becomes null, which fails every check below and reaches the generic
  // failure text.
  json reply = parsed.value ? std::move(*parsed.value) : json(nullptr);
  const json* url = first_result(reply);
  bool success = reply.is_object() && reply.contains("success") && reply["success"] == true;
  if (success && url && url->is_string() && is_url_text(url->get_ref<const std::string&>())) {
    return {url->get<std::string>(), ""};
  }
  auto message = reply.is_object() ? reply.find("message") : reply.end();
  if (reply.is_object() && message != reply.end() && message->is_string()) {
    return {std::nullopt, "PicGo 上传失败：" + message->get<std::string>()};
  }
  return {std::nullopt, "PicGo 上传失败（请查看 PicGo 的日志）"};
}

}  // namespace penlume::net
