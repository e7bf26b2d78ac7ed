#include "shell/page_scheme.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "shell/body_stream.h"
#include "shell/content_type.h"
#include "shell/scheme_reply.h"

namespace penlume::shell {
namespace {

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

// Documents are hostile: nothing they hold may decide where the page takes code from.
constexpr const char* kPagePolicy =
    "default-src penlume://app; "
    "script-src penlume://app 'sha256-T8Hm787pF5wvSu9CvWIXXBMniFI3K9JDRGlfsNLhCfs='; "
    "worker-src penlume://app blob:; "
    "style-src penlume://app 'unsafe-inline'; "
    "font-src penlume://app; "
    "img-src penlume://app asset: http: https: data: blob:; "
    "media-src asset: http: https: data: blob:; "
    "connect-src penlume://app ipc://localhost asset: http: https: data: blob:; "
    "frame-src https:; "
    "object-src 'none'; "
    "base-uri 'none'";

// Only the page may read local files, and nothing served from them runs script.
ReplyHead local_head(int status, std::string content_type) {
  return {status,
          std::move(content_type),
          {{"Access-Control-Allow-Origin", "penlume://app"},
           {"Content-Security-Policy", "sandbox"},
           {"X-Content-Type-Options", "nosniff"}}};
}

struct LocalAnswer {
  ReplyHead head;
  int fd = -1;
  std::uint64_t offset = 0, length = 0;
};

std::string local_path(const std::string& uri) {
  const std::string prefix = "asset://localhost/";
  std::string encoded = uri.rfind(prefix, 0) == 0 ? uri.substr(prefix.size()) : "";
  auto cut = encoded.find_first_of("?#");
  if (cut != std::string::npos) encoded.resize(cut);
  // Each segment is encoded on its own, so the decoded text may already hold the leading "/".
  std::string path = unescaped(encoded.c_str());
  if (!path.empty() && path[0] != '/') path = "/" + path;
  return path;
}

// Runs on a worker thread: opening may wait on the disk. O_NONBLOCK keeps a FIFO from holding it.
LocalAnswer answer_local(const std::string& uri, const std::string& range_header) {
  std::string path = local_path(uri);
  LocalAnswer not_found{local_head(404, "text/plain; charset=utf-8")};
  if (path.empty() || path.find('\0') != std::string::npos) return not_found;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return not_found;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_found;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  auto range = range_header.empty() ? std::nullopt : parse_range(range_header, size);
  if (!range_header.empty() && !range) {
    ::close(fd);
    LocalAnswer refused{local_head(416, "text/plain; charset=utf-8")};
    refused.head.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return refused;
  }
  LocalAnswer answer{local_head(range ? 206 : 200, content_type_for(path)), fd, 0, size};
  answer.head.headers.emplace_back("Accept-Ranges", "bytes");
  if (range) {
    auto [first, last] = *range;
    answer.offset = first;
    answer.length = last - first + 1;
    answer.head.headers.emplace_back(
        "Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  }
  return answer;
}

struct LocalLookup {
  WebKitURISchemeRequest* request;
  std::string uri, range_header;
};

}  // namespace

void serve_page_file(WebKitURISchemeRequest* request, const AssetTable& assets) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = parsed ? unescaped(g_uri_get_path(parsed)) : "";
  if (parsed) g_uri_unref(parsed);
  std::optional<std::string> body;
  if (host == "app") body = assets.read(path);
  ReplyHead head{body ? 200 : 404, body ? content_type_for(path) : "text/plain; charset=utf-8",
                 {{"Content-Security-Policy", kPagePolicy}}};
  finish_with_body(request, head, body ? std::move(*body) : "not found");
}

void serve_local_file(WebKitURISchemeRequest* request) {
  auto* lookup = new LocalLookup{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                 webkit_uri_scheme_request_get_uri(request), request_header(request, "Range")};
  // The request is touched only here and in the callback, both on the main thread.
  GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
    auto* lookup = static_cast<LocalLookup*>(data);
    auto* answer = static_cast<LocalAnswer*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    if (answer->fd < 0) {
      finish_with_body(lookup->request, answer->head, answer->head.status == 404 ? "not found" : "");
    } else {
      GInputStream* body = file_body_stream(answer->fd, answer->offset, answer->length);
      finish_with_stream(lookup->request, answer->head, body, answer->length);
      g_object_unref(body);
    }
    delete answer;
    g_object_unref(lookup->request);
    delete lookup;
  }, lookup);
  g_task_set_task_data(task, lookup, nullptr);
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* lookup = static_cast<LocalLookup*>(data);
    g_task_return_pointer(task, new LocalAnswer(answer_local(lookup->uri, lookup->range_header)), nullptr);
  });
  g_object_unref(task);
}

}  // namespace penlume::shell
