/*
 * Runs one HTTP exchange through libcurl. http_exchange refuses bad schemes and headers, builds an
 * easy handle, and drives it inside a multi handle borrowed from a ConnectionPool or made for this
 * one call. The write callback hands the reply head once, then each body piece, to the caller's
 * HttpReader; a false from the reader or a cancellation stops the transfer. The outcome records
 * cancellation, a stop by the reader, or a transport failure with errno and whether a connection
 * was up. http_fetch builds on this to collect a whole reply within size limits.
 */
#include "net/http_client.h"

#include <mutex>

#include "net/connection_pool.h"
#include "net/proxy_choice.h"

namespace penlume::net {
namespace {

constexpr const char* kCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// Accepts bytes 0x20 to 0x7E only, so a content type holding control or non-ASCII bytes is
// dropped.
bool printable_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The explicit length 3 puts the NUL into the set; a plain literal would end the set before it.
bool has_break_or_nul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

HttpFailure local_failure(CURLcode code, std::string text) {
  HttpFailure f;
  f.code = code;
  f.own = std::move(text);
  return f;
}

// No scheme guessing: "api.x.com/v1" would go out as plain http with the key in clear.
std::optional<HttpFailure> refuse_before_sending(const HttpRequest& r) {
  // libcurl parses the URL itself, so the scheme checked is the one it would use; a URL that fails
  // to parse is refused too.
  CURLU* u = curl_url();
  bool ok = curl_url_set(u, CURLUPART_URL, r.url.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  if (ok) ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  std::string s = scheme ? scheme : "";
  curl_free(scheme);
  curl_url_cleanup(u);
  if (!ok || (s != "http" && s != "https")) {
    return local_failure(CURLE_UNSUPPORTED_PROTOCOL, "URL must be an http:// or https:// address");
  }
  for (const auto& [name, value] : r.headers) {
    if (has_break_or_nul(name) || has_break_or_nul(value)) {
      return local_failure(CURLE_BAD_FUNCTION_ARGUMENT, "A request header holds a line break or NUL character");
    }
  }
  return std::nullopt;
}

struct Exchange {
  const HttpReader& reader;
  CURL* easy;
  Cancellation* cancel;
  std::optional<HttpHead> head;
  bool stopped = false;

  // Runs at most once, on the first body piece or after a transfer that ended with no body; a
  // false from the reader's head marks the exchange stopped.
  void deliver_head() {
    if (head) return;
    HttpHead h;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &h.status);
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    if (type && printable_ascii(type)) h.content_type = type;
    head = h;
    if (reader.head && !reader.head(h)) stopped = true;
  }
};

std::size_t on_write(char* data, std::size_t, std::size_t n, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  // Returning less than n makes libcurl abort with a write error; http_exchange then reports the
  // call as cancelled or stopped, not as a failure.
  if (x.stopped || (x.cancel && x.cancel->cancelled())) return 0;
  x.deliver_head();
  if (x.stopped) return 0;
  if (x.reader.body && !x.reader.body(std::string_view(data, n))) {
    x.stopped = true;
    return 0;
  }
  return n;
}

void set_options(CURL* easy, const HttpRequest& r, curl_slist* headers, char* errors, Exchange& x) {
  const ProxyChoice proxy = proxy_for(r.url);
  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectLimitSeconds);
  if (r.total_limit_seconds > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, r.total_limit_seconds);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  // The request's own headers (Authorization) never go to a proxy's CONNECT.
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(easy, CURLOPT_CAINFO, kCaBundle);
  // CAPATH is cleared so certificates are checked against kCaBundle alone.
  curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
  if (r.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    // POSTFIELDS does not copy the bytes, so r.body must outlive the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
    if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
}

// Runs the transfer until it ends or the cancellation wakes the wait.
CURLcode run(CURL* easy, Cancellation* cancel, ConnectionPool* pool) {
  // Without a pool the multi handle lives only for this call, and any connection it cached closes
  // with it.
  CURLM* multi = pool ? pool->take() : curl_multi_init();
  curl_multi_add_handle(multi, easy);
  // The waker lets a cancellation interrupt curl_multi_poll without waiting out its one-second
  // timeout.
  if (cancel) cancel->set_waker([multi] { curl_multi_wakeup(multi); });
  int running = 0;
  auto stop = [&] { return cancel && cancel->cancelled(); };
  if (!stop()) curl_multi_perform(multi, &running);
  while (running && !stop()) {
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (!stop()) curl_multi_perform(multi, &running);
  }
  if (cancel) cancel->clear_waker();
  // Stays ABORTED_BY_CALLBACK when no DONE message came, as when the loop quit early on
  // cancellation.
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
    if (m->msg == CURLMSG_DONE) result = m->data.result;
  }
  // The easy handle must leave the multi before the multi goes back to the pool or is cleaned up.
  curl_multi_remove_handle(multi, easy);
  if (pool) pool->give_back(multi);
  else curl_multi_cleanup(multi);
  return result;
}

HttpFailure transport_failure(CURL* easy, CURLcode code, const char* errors, bool https) {
  HttpFailure f;
  f.code = code;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &f.os_errno);
  curl_off_t up = 0;
  curl_easy_getinfo(easy, https ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &up);
  // A reused connection reports no connect time, only the moment the request went out.
  curl_off_t sending = 0;
  curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sending);
  // Either time above zero shows a connection was in place, which separates connect failures from
  // failures during the exchange.
  f.connected = up > 0 || sending > 0;
  f.own = curl_easy_strerror(code);
  // libcurl's error buffer becomes the cause only when it says something other than the generic
  // text for the code.
  if (errors[0] && f.own != errors) f.cause = errors;
  return f;
}

}  // namespace

HttpOutcome http_exchange(const HttpRequest& request, const HttpReader& reader) {
  static std::once_flag curl_ready;
  // curl_global_init must run before any handle exists, and call_once has only the first caller
  // run it.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HttpOutcome out;
  if (auto refused = refuse_before_sending(request)) {
    out.failure = std::move(refused);
    return out;
  }
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // An empty Expect header stops libcurl from waiting for a 100-continue before it sends a body.
  if (request.method != "GET") headers = curl_slist_append(headers, "Expect:");
  char errors[CURL_ERROR_SIZE] = {0};
  Exchange x{reader, easy, request.cancel, std::nullopt};
  set_options(easy, request, headers, errors, x);
  // tune runs after set_options, so anything it sets, the header list included, overrides the
  // settings above.
  if (request.tune) request.tune(easy);
  CURLcode code = run(easy, request.cancel, request.connections);
  if (request.cancel && request.cancel->cancelled()) {
    out.cancelled = true;
  } else if (x.stopped) {
    out.stopped_by_reader = true;
  } else if (code != CURLE_OK) {
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    // The scheme of the last URL after redirects decides whether the TLS handshake time or the TCP
    // connect time is checked.
    bool https = effective && std::string_view(effective).substr(0, 8) == "https://";
    out.failure = transport_failure(easy, code, errors, https);
  } else {
    // A transfer with no body never called on_write, so the head is delivered here.
    x.deliver_head();
  }
  out.head = x.head;
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return out;
}

WholeReply http_fetch(const HttpRequest& request, std::size_t limit, std::size_t error_limit) {
  WholeReply out;
  bool too_large = false;
  std::size_t keep = 0;
  HttpReader reader{
      [&](const HttpHead& h) {
        out.status = h.status;
        out.content_type = h.content_type;
        // Example: with limit 1000 and error_limit 0, a 404 head returns false and no body is
        // read; a 200 keeps up to 1000 bytes.
        keep = h.status >= 200 && h.status <= 299 ? limit : error_limit;
        return keep > 0;
      },
      [&](std::string_view piece) {
        if (out.body.size() + piece.size() <= keep) {
          out.body += piece;
          return true;
        }
        bool success = out.status >= 200 && out.status <= 299;
        // A 2xx past its limit becomes a failure; an error page is cut to fit, e.g. keep 100 with
        // 90 held and a 30-byte piece appends 10.
        if (success) too_large = true;
        else out.body += piece.substr(0, keep - out.body.size());
        return false;
      }};
  HttpOutcome o = http_exchange(request, reader);
  out.cancelled = o.cancelled;
  out.failure = std::move(o.failure);
  // A stop by the reader is not a failure on its own, so an oversized reply is turned into one
  // here, marked as connected because bytes arrived.
  if (too_large) {
    out.failure = local_failure(CURLE_FILESIZE_EXCEEDED, "The reply is larger than " + std::to_string(limit) + " bytes");
    out.failure->connected = true;
  }
  return out;
}

}  // namespace penlume::net
