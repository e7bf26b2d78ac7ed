#include "shell/page_scheme.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "shell/content_type.h"
#include "shell/scheme_reply.h"

namespace penlume::shell {
namespace {

constexpr std::uint64_t kMaxRangeChunk = 8u << 20;

std::string unescaped(const char* text) {
  if (!text) return "";
  char* raw = g_uri_unescape_string(text, nullptr);
  if (!raw) return "";
  std::string out(raw);
  g_free(raw);
  return out;
}

std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a file of `size` bytes.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(const std::string& h, std::uint64_t size) {
  if (h.rfind("bytes=", 0) != 0 || size == 0) return std::nullopt;
  std::string ranges = h.substr(6);
  auto dash = ranges.find('-');
  if (dash == std::string::npos || ranges.find(',') != std::string::npos) return std::nullopt;
  std::string a = ranges.substr(0, dash), b = ranges.substr(dash + 1);
  try {
    std::uint64_t first, last;
    if (a.empty()) {
      std::uint64_t n = std::stoull(b);
      if (n == 0) return std::nullopt;
      first = n >= size ? 0 : size - n;
      last = size - 1;
    } else {
      first = std::stoull(a);
      last = b.empty() ? size - 1 : std::min<std::uint64_t>(std::stoull(b), size - 1);
    }
    if (first > last || first >= size) return std::nullopt;
    return std::make_pair(first, last);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

void serve_page_file(WebKitURISchemeRequest* request, const AssetTable& assets) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = parsed ? unescaped(g_uri_get_path(parsed)) : "";
  if (parsed) g_uri_unref(parsed);
  std::optional<std::string> body;
  if (host == "app") body = assets.read(path);
  if (!body) {
    finish_request(request, 404, "text/plain; charset=utf-8", "not found");
    return;
  }
  finish_request(request, 200, content_type_for(path), std::move(*body));
}

void serve_local_file(WebKitURISchemeRequest* request) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = "asset://localhost/";
  std::string encoded = uri.rfind(prefix, 0) == 0 ? uri.substr(prefix.size()) : "";
  auto cut = encoded.find_first_of("?#");
  if (cut != std::string::npos) encoded.resize(cut);
  // Each segment is encoded on its own, so the decoded text may already hold the leading "/".
  std::string path = unescaped(encoded.c_str());
  if (!path.empty() && path[0] != '/') path = "/" + path;
  struct stat st {};
  if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    finish_request(request, 404, "text/plain; charset=utf-8", "not found", "*");
    return;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    finish_request(request, 404, "text/plain; charset=utf-8", "not found", "*");
    return;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::string range_header = request_header(request, "Range");
  auto range = range_header.empty() ? std::nullopt : parse_range(range_header, size);
  if (!range_header.empty() && !range) {
    ::close(fd);
    finish_request(request, 416, "text/plain; charset=utf-8", "", "*", "Content-Range",
                   "bytes */" + std::to_string(size));
    return;
  }
  if (range) {
    auto [first, last] = *range;
    last = std::min(last, first + kMaxRangeChunk - 1);
    std::string body(last - first + 1, '\0');
    ssize_t n = ::pread(fd, body.data(), body.size(), static_cast<off_t>(first));
    ::close(fd);
    body.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    finish_request(request, 206, content_type_for(path), std::move(body), "*", "Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(first + (n > 0 ? n : 1) - 1) + "/" +
                       std::to_string(size));
    return;
  }
  // Whole files are streamed from disk rather than read into memory first.
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type = content_type_for(path);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace penlume::shell
