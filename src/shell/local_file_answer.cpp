#include "shell/local_file_answer.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "shell/content_type.h"

namespace penlume::shell {
namespace {

std::string unescaped(const std::string& text) {
  char* raw = g_uri_unescape_string(text.c_str(), nullptr);
  if (!raw) return "";
  std::string out(raw);
  g_free(raw);
  return out;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a file of `size` bytes.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(const std::string& h, std::uint64_t size) {
  // With size 1000: "bytes=-200" is 800-999, "bytes=-5000" is 0-999, "bytes=100-5000" is 100-999,
  // and "bytes=1000-" is refused. An empty file refuses every range.
  if (h.rfind("bytes=", 0) != 0 || size == 0) return std::nullopt;
  std::string ranges = h.substr(6);
  auto dash = ranges.find('-');
  // A list of ranges is refused as a whole.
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

// Only the page may read local files, and nothing served from them runs script.
ReplyHead local_head(int status, std::string content_type) {
  return {status,
          std::move(content_type),
          {{"Access-Control-Allow-Origin", "penlume://app"},
           {"Content-Security-Policy", "sandbox"},
           {"X-Content-Type-Options", "nosniff"}}};
}

std::string local_path(const std::string& uri) {
  const std::string prefix = "asset://localhost/";
  std::string encoded = uri.rfind(prefix, 0) == 0 ? uri.substr(prefix.size()) : "";
  auto cut = encoded.find_first_of("?#");
  // A query or fragment is no part of the path.
  if (cut != std::string::npos) encoded.resize(cut);
  // Each segment is encoded on its own, so the decoded text may already hold the leading "/".
  std::string path = unescaped(encoded);
  if (!path.empty() && path[0] != '/') path = "/" + path;
  return path;
}

}  // namespace

LocalAnswer answer_local_file(const std::string& uri, const std::string& range_header) {
  std::string path = local_path(uri);
  LocalAnswer not_found{local_head(404, "text/plain; charset=utf-8")};
  // A decoded NUL would cut the path short at open, so it answers 404.
  if (path.empty() || path.find('\0') != std::string::npos) return not_found;
  // O_NONBLOCK: a FIFO put in the file's place cannot hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return not_found;
  struct stat st {};
  // Checked on the opened descriptor, so the file tested is the file served.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_found;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  auto range = range_header.empty() ? std::nullopt : parse_range(range_header, size);
  // A Range header that cannot be met answers 416 with the file's size, not with the whole file.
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
    // Inclusive bounds: 800-999 is 200 bytes.
    answer.length = last - first + 1;
    answer.head.headers.emplace_back(
        "Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  }
  return answer;
}

}  // namespace penlume::shell
