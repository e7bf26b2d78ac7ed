/*
 * Implements ai_models, which fetches the service's model list and answers {"models": [...]} or
 * {"error": text}. Network, status and parse failures each become an error text in a normal reply,
 * not a rejection.
 */
#include "main/command_groups.h"
#include "main/json_parse.h"
#include "net/connection_pool.h"
#include "net/endpoint_url.h"
#include "net/http_client.h"
#include "net/model_names.h"
#include "net/network_error_message.h"
#include "platform/utf8.h"

namespace penlume {
namespace {

// A 16 MiB cap (16 << 20 bytes) on the listing body that http_fetch reads.
constexpr std::size_t kListLimit = 16u << 20;

json model_list(const std::string& base_url, const std::string& key) {
  net::HttpRequest http;
  http.url = net::endpoint_url(base_url, "/models");
  // The whole exchange is bounded at 20 seconds, so a stalled server cannot hold the blocking
  // pool.
  http.total_limit_seconds = 20;
  http.connections = &net::ai_service_connections();
  if (!key.empty()) http.headers.emplace_back("Authorization", "Bearer " + key);
  net::WholeReply reply = net::http_fetch(http, kListLimit);
  if (reply.failure) return {{"error", net::network_error_message(*reply.failure)}};
  // Any status outside 200–299, such as 401, becomes an error text that carries the number.
  if (reply.status < 200 || reply.status > 299) return {{"error", "接口返回 " + std::to_string(reply.status)}};
  JsonParse parsed = parse_json(utf8_lossy(reply.body));
  if (!parsed.value) return {{"error", "The reply is not JSON: " + parsed.error}};
  return {{"models", net::model_names(*parsed.value)}};
}

}  // namespace

void register_ai_models(CommandTable& t) {
  // A network call: on the blocking pool, never on the command thread.
  t.add("ai_models", Shape::Blocking, [](Call& c) {
    std::string base_url = c.args.text("baseUrl");
    std::optional<std::string> key = c.args.opt_text("apiKey");
    // An apiKey argument overrides the stored key, even when it is empty. Only when the argument
    // is absent does the call wait for the secrets to load.
    if (!key) {
      c.state.secrets_loaded.wait();
      key = c.state.settings.with([](Settings& s) { return s.ai_key; });
    }
    return Reply::of(model_list(base_url, *key));
  });
}

}  // namespace penlume
