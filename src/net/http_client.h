#pragma once
#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/cancellation.h"

namespace penlume::net {

class ConnectionPool;

constexpr const char* kUserAgent = "Penlume/2.3.0";
constexpr long kConnectLimitSeconds = 15;

// A transfer that did not complete: the libcurl code and errno decide its meaning; the texts
// are only shown.
struct HttpFailure {
  CURLcode code = CURLE_OK;
  long os_errno = 0;
  bool connected = false;  // the connection (TLS included) was up when it failed
  std::string own;         // one-line description
  std::string cause;       // libcurl's detail, when it says more
  std::string chain() const { return cause.empty() ? own : own + " / " + cause; }
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  long total_limit_seconds = 0;  // 0: none
  Cancellation* cancel = nullptr;
  // The caller's last word on the handle before it runs (body source, form, header list, reply
  // headers): what the fields above cannot say. Its header list is then its own to check.
  std::function<void(CURL*)> tune;
  // Where the connection comes from and goes back to; null: one of its own, closed after.
  ConnectionPool* connections = nullptr;
};

struct HttpHead {
  long status = 0;
  std::string content_type;  // empty when absent or not printable ASCII
};

// Called with the final reply's head before its first body bytes, then with each piece of
// body as it arrives; returning false ends the transfer without a failure.
struct HttpReader {
  std::function<bool(const HttpHead&)> head;
  std::function<bool(std::string_view)> body;
};

struct HttpOutcome {
  std::optional<HttpFailure> failure;
  std::optional<HttpHead> head;
  bool cancelled = false;
  bool stopped_by_reader = false;
};

// One request, its proxy read anew, on a fresh connection unless `connections` holds one that
// fits: http and https only, at most 10 redirects, certificates checked against the system's CA
// bundle.
HttpOutcome http_exchange(const HttpRequest& request, const HttpReader& reader);

struct WholeReply {
  std::optional<HttpFailure> failure;
  bool cancelled = false;
  long status = 0;
  std::string content_type;
  std::string body;
};

// The reply with its body up to `limit` bytes when the status is 2xx (beyond: a read failure),
// or `error_limit` bytes of it otherwise, the rest left unread.
WholeReply http_fetch(const HttpRequest& request, std::size_t limit, std::size_t error_limit = 0);

}  // namespace penlume::net
