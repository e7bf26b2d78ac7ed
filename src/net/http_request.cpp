#include "net/http_request.h"

#include <strings.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "main/json_parse.h"
#include "main/raw_request.h"
#include "net/connection_pool.h"
#include "net/http_client.h"
#include "net/network_error_message.h"
#include "net/proxy_reply.h"
#include "net/reply_headers.h"
#include "net/request_headers.h"

namespace penlume::net {
namespace {

constexpr long kTimeLimitSeconds = 300;
// Sync never moves a file over 50 MiB, and a claimed length proves nothing: past this the
// transfer stops instead of growing the window's memory.
constexpr std::size_t kMostBody = 64u << 20;

struct ProxyRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // ascending byte order of names
};

ProxyRequest read_proxy_request(const Request& request) {
  JsonParse parsed = parse_json(header_text(request, "x-req"));
  if (!parsed.value) throw CommandError(parsed.error);
  ProxyRequest p;
  const json& v = *parsed.value;
  if (v.is_object()) {
    if (auto m = v.find("method"); m != v.end() && m->is_string()) p.method = m->get<std::string>();
    if (auto u = v.find("url"); u != v.end() && u->is_string()) p.url = u->get<std::string>();
    if (auto h = v.find("headers"); h != v.end() && h->is_object()) {
      for (const auto& [name, value] : h->items()) {
        if (value.is_string()) p.headers.emplace_back(name, value.get<std::string>());
      }
    }
  }
  if (!is_http_token(p.method)) throw CommandError("invalid HTTP method");
  return p;
}

bool names_header(const ProxyRequest& p, const char* name) {
  return std::any_of(p.headers.begin(), p.headers.end(),
                     [&](const auto& h) { return ::strcasecmp(h.first.c_str(), name) == 0; });
}

// Only what the page asked for, beyond Host, User-Agent, Accept and Content-Length.
HeaderList header_list(const ProxyRequest& p) {
  HeaderList list;
  for (const auto& [name, value] : p.headers) append_header(list, name, value);
  if (!names_header(p, "Content-Type")) suppress_header(list, "Content-Type");
  if (!names_header(p, "Expect")) suppress_header(list, "Expect");
  return list;
}

void set_method(CURL* easy, const std::string& method, const std::string& body) {
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);  // else the wait for a body that never comes
    return;
  }
  const bool sends_body = !body.empty() || method == "PUT" || method == "POST";
  if (sends_body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());  // not copied: the request outlives the transfer
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  // libcurl calls a request with a body POST and one without GET; any other method is named.
  if (method != (sends_body ? "POST" : "GET")) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
}

std::size_t claimed_length(const json& headers) {
  auto it = headers.find("content-length");
  if (it == headers.end()) return 0;
  const std::string& text = it->get_ref<const std::string&>();
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || n > kMostBody) return std::min(n, kMostBody);
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return std::min(n, kMostBody);
}

std::string failure_frame(const HttpFailure& f, const json& headers) {
  return proxy_frame_start(proxy_meta(network_error_message(f), headers, 0), 0);
}

HttpFailure local_failure(CURLcode code, std::string text, bool connected) {
  HttpFailure f;
  f.code = code;
  f.own = std::move(text);
  f.connected = connected;
  return f;
}

}  // namespace

std::string http_request_task(const Request& request) {
  ProxyRequest p = read_proxy_request(request);
  static const std::string kNoBody;
  const std::string& body = request.raw ? request.bytes : kNoBody;
  for (const auto& [name, value] : p.headers) {
    if (!is_http_token(name) || !is_safe_header_value(value)) {
      return failure_frame(local_failure(CURLE_BAD_FUNCTION_ARGUMENT, "Invalid request header: " + name, false),
                           json::object());
    }
  }
  HeaderList list = header_list(p);
  ReplyHeaders headers;
  HttpRequest http;
  http.method = p.method;
  http.url = p.url;
  http.total_limit_seconds = kTimeLimitSeconds;
  // Sync sends thousands of small requests to one host, each on the connection the last one left.
  http.connections = &page_request_connections();
  http.tune = [&](CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReplyHeaders::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headers);
    set_method(easy, p.method, body);
  };
  std::string frame;
  std::size_t body_start = 0;
  bool too_large = false;
  HttpReader reader{[&](const HttpHead& head) {
                      headers.freeze();
                      frame = proxy_frame_start(proxy_meta(nullptr, headers.values(), head.status),
                                                claimed_length(headers.values()));
                      body_start = frame.size();
                      return true;
                    },
                    [&](std::string_view piece) {
                      if (frame.size() - body_start + piece.size() > kMostBody) {
                        too_large = true;
                        return false;
                      }
                      frame.append(piece);
                      return true;
                    }};
  HttpOutcome out = http_exchange(http, reader);
  if (too_large) {
    std::string text = "The reply is larger than " + std::to_string(kMostBody) + " bytes";
    return failure_frame(local_failure(CURLE_FILESIZE_EXCEEDED, text, true), headers.values());
  }
  if (out.failure) return failure_frame(*out.failure, headers.values());
  return frame;
}

}  // namespace penlume::net
