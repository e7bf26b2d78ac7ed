#include "net/http_request.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fileio/file_below.h"
#include "fileio/os_error.h"
#include "main/json_parse.h"
#include "main/paths.h"
#include "main/raw_request.h"
#include "net/connection_pool.h"
#include "net/file_sides.h"
#include "net/growing_frame.h"
#include "net/http_client.h"
#include "net/network_error_message.h"
#include "net/proxy_reply.h"
#include "net/reply_headers.h"
#include "net/request_headers.h"
#include "net/sealed_body.h"
#include "net/sigv4_sign.h"
#include "platform/utf8.h"

namespace penlume::net {
namespace {

constexpr long kTimeLimitSeconds = 300;
// Sync never moves a file over 50 MiB, and a claimed length proves nothing: past this the
// transfer stops instead of growing the window's memory.
constexpr std::size_t kMostBody = 64u << 20;
constexpr int kMostRedirects = 10;
// Fewer, larger pieces of a large answer: each piece costs a call to receive it and one to store it.
constexpr long kAnswerPiece = 256L << 10;
// A hostile Location can be kilobytes long; the address is only shown.
constexpr std::size_t kShownAddress = 200;
// Enough of a failure page for the line of detail a message shows.
constexpr std::size_t kShownDetail = 65536;
// Uploads one command sends: a bound on the command's time and its answer, room enough that the
// page's call per batch costs little beside the transfers.
constexpr std::size_t kMostFilesAtOnce = 100;
// Uploads of one command in flight together: while one waits on the server's answer the others
// keep it busy, and a server that serves one user is not crowded.
constexpr std::size_t kUploadsAtOnce = 4;

struct ProxyRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // ascending byte order of names
  std::size_t limit = kMostBody;                              // body bytes read at most
  std::string file;                                           // the local file sent or written
  std::string root;                                           // the folder `file` must stay below
  ExpectedFile expected;
};

std::string text_member(const json& v, const char* name) {
  auto it = v.find(name);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "expect": null for no file there, {size, mtime} for the file the page saw; missing: unchecked.
ExpectedFile read_expected(const json& v) {
  ExpectedFile e;
  auto it = v.find("expect");
  if (it == v.end()) return e;
  e.checked = true;
  e.absent = it->is_null();
  if (it->is_object()) {
    auto number = [&](const char* name) {
      auto n = it->find(name);
      return n != it->end() && n->is_number_unsigned() ? n->get<std::uint64_t>() : 0;
    };
    e.size = number("size");
    e.mtime = number("mtime");
  }
  return e;
}

ProxyRequest proxy_request_of(const json& v) {
  ProxyRequest p;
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
    p.file = text_member(v, "file");
    p.root = text_member(v, "root");
    p.expected = read_expected(v);
  }
  if (!is_http_token(p.method)) throw CommandError("invalid HTTP method");
  return p;
}

ProxyRequest read_proxy_request(const Request& request) {
  JsonParse parsed = parse_json(header_text(request, "x-req"));
  if (!parsed.value) throw CommandError(parsed.error);
  return proxy_request_of(*parsed.value);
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

void set_method(CURL* easy, const std::string& method, std::string_view body, FileBody* file_body,
                SealedBody* sealed_body) {
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);  // else the wait for a body that never comes
    return;
  }
  if (file_body) {
    file_body->attach(easy, method);
    return;
  }
  const bool sends_body = !body.empty() || method == "PUT" || method == "POST";
  if (sends_body && sealed_body) {
    sealed_body->attach(easy);
  } else if (sends_body) {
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

// The local file a request sends or receives, when it has one.
struct FileSides {
  FileBody* body = nullptr;
  AnswerSink* answer = nullptr;
};

// One exchange without following: the frame, or where the server sends the request instead.
struct Hop {
  explicit Hop(bool frame_may_move) : frame(frame_may_move) {}
  GrowingFrame frame;
  std::optional<std::string> redirect;
  long status = 0;
};

std::string too_large_text(std::size_t limit) { return "回复超过 " + size_text(limit) + "，已停止接收"; }

// A local file that could not be read or written fails the command with the system's text: the
// exchange itself did nothing wrong.
void throw_local_failure(const FileSides& files) {
  if (files.body && files.body->read_error()) throw CommandError(os_error_text(files.body->read_error()));
  if (files.body && files.body->cut_short()) throw CommandError("文件在发送途中变短了，已停止发送");
  if (files.answer && files.answer->write_error()) throw CommandError(os_error_text(files.answer->write_error()));
}

Hop exchange_once(const ProxyRequest& p, const std::string& url, const std::string& method, const SourceBytes& body,
                  const FileSides& files) {
  HeaderList list = header_list(p);
  std::optional<SealedBody> sealed;
  if (body.file >= 0 && !body.view.empty()) sealed.emplace(body);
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
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kAnswerPiece);
    set_method(easy, method, body.view, files.body, sealed ? &*sealed : nullptr);
  };
  // Only a frame that goes to the page as it stands may leave memory.
  Hop hop(!files.body && !files.answer);
  bool too_large = false;
  bool saving = false;
  int frame_error = 0;
  HttpReader reader{[&](const HttpHead& head) {
                      headers.freeze();
                      std::string next = is_redirect(head.status) ? resolve_location(url, headers.values()) : "";
                      if (!next.empty()) {
                        hop.redirect = std::move(next);
                        hop.status = head.status;
                        return false;
                      }
                      hop.status = head.status;
                      // Only the file itself goes to the path; a failure's page comes back to be read.
                      saving = files.answer && head.status == 200;
                      if (saving) return files.answer->begin();
                      hop.frame.start(proxy_meta(nullptr, headers.values(), head.status),
                                      claimed_length(headers.values(), p.limit));
                      return true;
                    },
                    [&](std::string_view piece) {
                      std::size_t had = saving ? files.answer->size() : hop.frame.body_size();
                      if (had + piece.size() > p.limit) {
                        too_large = true;
                        return false;
                      }
                      if (saving) return files.answer->write(piece);
                      if (hop.frame.append(piece)) return true;
                      frame_error = errno ? errno : EIO;
                      return false;
                    }};
  HttpOutcome out = http_exchange(http, reader);
  if (hop.redirect) return hop;
  throw_local_failure(files);
  if (frame_error) throw CommandError(os_error_text(frame_error));
  if (too_large) {
    hop.frame.replace(failure_frame(local_failure(CURLE_FILESIZE_EXCEEDED, too_large_text(p.limit), true), headers.values()));
  } else if (out.failure) {
    hop.frame.replace(failure_frame(*out.failure, headers.values()));
  } else if (saving || files.body) {
    json meta = proxy_meta(nullptr, headers.values(), hop.status);
    if (files.body) meta["sent"] = files.body->sent();
    if (saving) {
      try {
        meta["saved"] = files.answer->finish();
      } catch (const std::system_error& e) {
        throw CommandError(os_error_text(e));
      }
    }
    std::string reply = saving ? std::string() : hop.frame.body();
    hop.frame.replace(proxy_frame_start(meta, reply.size()) + reply);
  }
  return hop;
}

std::string shown_address(const std::string& url) {
  return url.size() <= kShownAddress ? url : url.substr(0, kShownAddress) + "…";
}

// Follows same-origin redirects; a request with a local file keeps it on every hop.
Reply exchange(const ProxyRequest& p, const SourceBytes& body, const FileSides& files) {
  for (const auto& [name, value] : p.headers) {
    if (!is_http_token(name) || !is_safe_header_value(value)) {
      return Reply::bytes(failure_frame(
          local_failure(CURLE_BAD_FUNCTION_ARGUMENT, "Invalid request header: " + name, false), json::object()));
    }
  }
  const std::string origin = origin_of(p.url);
  std::string url = p.url;
  std::string method = p.method;
  SourceBytes sent = body;
  FileSides hop_files = files;
  for (int hops = 0;; ++hops) {
    Hop hop = exchange_once(p, url, method, sent, hop_files);
    if (!hop.redirect) return hop.frame.take();
    if (origin.empty() || origin_of(*hop.redirect) != origin) {
      std::string text = "服务器要把请求转到另一个地址，已拒绝：" + shown_address(*hop.redirect);
      return Reply::bytes(failure_frame(local_failure(CURLE_OK, text, true), json::object()));
    }
    if (hops >= kMostRedirects) {
      return Reply::bytes(failure_frame(
          local_failure(CURLE_TOO_MANY_REDIRECTS, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS), true), json::object()));
    }
    url = *hop.redirect;
    // 303 asks for the answer elsewhere; every other redirect repeats the request as it was.
    if (hop.status == 303 && method != "HEAD") {
      method = "GET";
      sent = std::string_view();
      hop_files.body = nullptr;
    }
  }
}

const std::string& file_of(const ProxyRequest& p) {
  if (p.file.empty() || has_nul(p.file) || has_nul(p.root)) throw CommandError(os_error_text(EINVAL));
  return p.file;
}

// The whole file, read once: what an S3 upload signs is then exactly what it sends.
std::string read_whole(const ReadableFile& file) {
  if (file.size() > kMostBody) throw_os_error(EFBIG);
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(file.fd(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_os_error(errno);
    if (n == 0) throw CommandError("文件在发送途中变短了，已停止发送");
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

json digest_of(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return {{"sha256", h.hex()}, {"size", bytes.size()}};
}

// One upload of a batch as a frame; signed ones are read whole, hashed, signed and sent from
// memory, their digest in `sent`; the others streamed from the file, their digest in the frame.
Reply send_one(const json& item, json& sent) {
  ProxyRequest p = proxy_request_of(item);
  auto sign = item.find("sign");
  try {
    ReadableFile file = open_readable(file_of(p), p.root);
    if (sign == item.end()) {
      FileBody body(std::move(file));
      return exchange(p, std::string(), {&body, nullptr});
    }
    SigV4Request r;
    if (!read_sigv4(*sign, p.method, r)) throw CommandError("请求格式不对");
    std::string bytes = read_whole(file);
    sent = digest_of(bytes);
    for (auto& h : sigv4_headers(r, sent["sha256"].get<std::string>())) p.headers.push_back(std::move(h));
    std::sort(p.headers.begin(), p.headers.end());
    return exchange(p, bytes, {});
  } catch (const std::system_error& e) {
    throw CommandError(os_error_text(e));
  }
}

// {status, headers, error, sent}, and a failed status's page as text for the message.
json item_result(const Reply& reply, json sent) {
  const std::string frame = reply.file ? reply.file->read_all() : reply.body;
  auto [out, body] = proxy_frame_read(frame);
  const long status = out["status"].get<long>();
  if (status != 0 && !sent.is_null()) out["sent"] = std::move(sent);
  if (!body.empty() && (status < 200 || status > 299)) out["detail"] = utf8_lossy(body.substr(0, kShownDetail));
  return std::move(out);
}

}  // namespace

json http_send_files_task(const json& items) {
  if (!items.is_array() || items.size() > kMostFilesAtOnce) throw CommandError("请求格式不对");
  std::vector<json> results(items.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> lost{false};
  std::mutex failed_m;
  std::exception_ptr failed;
  // Each sender takes the next upload in turn up to `end`, so those tried are the first ones.
  auto take = [&](std::size_t end) -> std::optional<std::size_t> {
    std::size_t i = next.load();
    do {
      if (lost || i >= end) return std::nullopt;
    } while (!next.compare_exchange_weak(i, i + 1));
    return i;
  };
  auto sender = [&](std::size_t end) {
    try {
      while (std::optional<std::size_t> taken = take(end)) {
        const std::size_t i = *taken;
        json sent;
        try {
          Reply reply = send_one(items[i], sent);
          results[i] = item_result(reply, std::move(sent));
          // A server that stopped answering would cost every later file its own time-out.
          if (results[i]["status"] == 0) lost = true;
        } catch (const CommandError& e) {
          results[i] = {{"local", e.what()}};
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> l(failed_m);
      if (!failed) failed = std::current_exception();
      lost = true;
    }
  };
  // The first goes alone: a server that does not answer it costs the call one wait, not several.
  sender(1);
  if (!lost) {
    std::vector<std::jthread> helpers;
    for (std::size_t k = 1; k < std::min(kUploadsAtOnce, items.size()); ++k) helpers.emplace_back(sender, items.size());
    sender(items.size());
  }
  if (failed) std::rethrow_exception(failed);
  json out = json::array();
  for (std::size_t i = 0; i < next; ++i) out.push_back(std::move(results[i]));
  return out;
}

Reply http_request_task(const Request& request) {
  ProxyRequest p = read_proxy_request(request);
  return exchange(p, request.raw ? request.bytes.source() : SourceBytes(std::string_view()), {});
}

Reply http_send_file_task(const Request& request) {
  ProxyRequest p = read_proxy_request(request);
  std::optional<FileBody> body;
  try {
    body.emplace(open_readable(file_of(p), p.root));
  } catch (const std::system_error& e) {
    throw CommandError(os_error_text(e));
  }
  return exchange(p, std::string(), {&*body, nullptr});
}

Reply http_save_file_task(const Request& request) {
  ProxyRequest p = read_proxy_request(request);
  FileAnswer answer(file_of(p), p.root, p.expected);
  return exchange(p, std::string(), {nullptr, &answer});
}

Reply http_hash_answer_task(const Request& request) {
  ProxyRequest p = read_proxy_request(request);
  DigestAnswer answer;
  return exchange(p, std::string(), {nullptr, &answer});
}

}  // namespace penlume::net
