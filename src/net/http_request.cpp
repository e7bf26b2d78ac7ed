#include "net/http_request.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <optional>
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
constexpr int kMostRedirects = 10;
// A hostile Location can be kilobytes long; the address is only shown.
constexpr std::size_t kShownAddress = 200;

struct ProxyRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // ascending byte order of names
  std::size_t limit = kMostBody;                              // body bytes read at most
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
    if (auto l = v.find("limit"); l != v.end() && l->is_number() && l->get<double>() >= 0) {
      p.limit = static_cast<std::size_t>(std::min(l->get<double>(), static_cast<double>(kMostBody)));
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

std::size_t claimed_length(const json& headers, std::size_t limit) {
  auto it = headers.find("content-length");
  if (it == headers.end()) return 0;
  const std::string& text = it->get_ref<const std::string&>();
  std::size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || n > limit) return std::min(n, limit);
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return std::min(n, limit);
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

std::string size_text(std::size_t bytes) {
  constexpr std::size_t mib = 1u << 20;
  return bytes > 0 && bytes % mib == 0 ? std::to_string(bytes / mib) + " MB" : std::to_string(bytes) + " 字节";
}

// Scheme, host and port, the default port spelled out; empty when the address does not parse.
std::string origin_of(const std::string& url) {
  CURLU* u = curl_url();
  std::string out;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out = std::string(scheme) + "://" + host + ":" + port;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return out;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a Location header sends a request made to `from`; empty when it names nowhere usable.
std::string resolve_location(const std::string& from, const json& headers) {
  auto it = headers.find("location");
  if (it == headers.end() || it->get_ref<const std::string&>().empty()) return "";
  CURLU* u = curl_url();
  std::string out;
  char* joined = nullptr;
  if (curl_url_set(u, CURLUPART_URL, from.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, it->get_ref<const std::string&>().c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &joined, 0) == CURLUE_OK) {
    out = joined;
  }
  curl_free(joined);
  curl_url_cleanup(u);
  return out;
}

// One exchange without following: the frame, or where the server sends the request instead.
struct Hop {
  std::string frame;
  std::optional<std::string> redirect;
  long status = 0;
};

Hop exchange_once(const ProxyRequest& p, const std::string& url, const std::string& method, const std::string& body) {
  HeaderList list = header_list(p);
  ReplyHeaders headers;
  HttpRequest http;
  http.method = method;
  http.url = url;
  http.total_limit_seconds = kTimeLimitSeconds;
  // Sync sends thousands of small requests to one host, each on the connection the last one left.
  http.connections = &page_request_connections();
  http.tune = [&](CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReplyHeaders::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headers);
    // Redirects are ours to check: the files and folders must not go to an address the user
    // never named.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set_method(easy, method, body);
  };
  Hop hop;
  std::size_t body_start = 0;
  bool too_large = false;
  HttpReader reader{[&](const HttpHead& head) {
                      headers.freeze();
                      std::string next = is_redirect(head.status) ? resolve_location(url, headers.values()) : "";
                      if (!next.empty()) {
                        hop.redirect = std::move(next);
                        hop.status = head.status;
                        return false;
                      }
                      hop.frame = proxy_frame_start(proxy_meta(nullptr, headers.values(), head.status),
                                                    claimed_length(headers.values(), p.limit));
                      body_start = hop.frame.size();
                      return true;
                    },
                    [&](std::string_view piece) {
                      if (hop.frame.size() - body_start + piece.size() > p.limit) {
                        too_large = true;
                        return false;
                      }
                      hop.frame.append(piece);
                      return true;
                    }};
  HttpOutcome out = http_exchange(http, reader);
  if (hop.redirect) return hop;
  if (too_large) {
    std::string text = "回复超过 " + size_text(p.limit) + "，已停止接收";
    hop.frame = failure_frame(local_failure(CURLE_FILESIZE_EXCEEDED, text, true), headers.values());
  } else if (out.failure) {
    hop.frame = failure_frame(*out.failure, headers.values());
  }
  return hop;
}

std::string shown_address(const std::string& url) {
  return url.size() <= kShownAddress ? url : url.substr(0, kShownAddress) + "…";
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
  const std::string origin = origin_of(p.url);
  std::string url = p.url;
  std::string method = p.method;
  const std::string* sent = &body;
  for (int hops = 0;; ++hops) {
    Hop hop = exchange_once(p, url, method, *sent);
    if (!hop.redirect) return hop.frame;
    if (origin.empty() || origin_of(*hop.redirect) != origin) {
      std::string text = "服务器要把请求转到另一个地址，已拒绝：" + shown_address(*hop.redirect);
      return failure_frame(local_failure(CURLE_OK, text, true), json::object());
    }
    if (hops >= kMostRedirects) {
      return failure_frame(local_failure(CURLE_TOO_MANY_REDIRECTS, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS), true),
                           json::object());
    }
    url = *hop.redirect;
    // 303 asks for the answer elsewhere; every other redirect repeats the request as it was.
    if (hop.status == 303 && method != "HEAD") {
      method = "GET";
      sent = &kNoBody;
    }
  }
}

}  // namespace penlume::net
