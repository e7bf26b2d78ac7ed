/*
 * Searches one document for a compiled pattern. It reads the file with a size bound, decodes the
 * bytes to text and collects at most kMostRecords matched lines. When any line matches, it builds
 * the file's result, taking the title from the first Markdown heading or, when there is none, from
 * the file name.
 */
#include "workspace/search_file.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/document_read.h"
#include "main/paths.h"
#include "workspace/file_names.h"
#include "workspace/unicode_text.h"

namespace penlume {
namespace {

// 8 MiB.
constexpr std::size_t kMostBytes = 8388608;
constexpr std::size_t kMostRecords = 200;

const std::string kSpaceClass(kWhiteSpaceClass);

const RE2& heading_pattern() {
  // A line made of optional white space, one to six "#", at least one space and a non-empty rest;
  // the captured rest becomes the title.
  static const RE2 re("(?m)^" + kSpaceClass + "*#{1,6}" + kSpaceClass + "+(.+)$");
  return re;
}

// At most kMostBytes + 1 bytes are read, so a file that grows without end cannot hold the
// search; O_NONBLOCK keeps a FIFO swapped in after the listing from blocking the open.
std::optional<std::string> read_bounded(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMostBytes)
    return std::nullopt;
  // One byte more than fstat reported is asked for, so a read that reaches it shows that the file
  // grew after the fstat.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (done > kMostBytes) return std::nullopt;
      // A file that grew gets its buffer doubled, up to kMostBytes + 1 bytes; filling that last
      // byte proves the file is too large.
      bytes.resize(std::min(bytes.size() * 2, kMostBytes + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A read cut short by a signal is simply tried again.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > kMostBytes) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

std::string result_title(std::string_view text, const std::string& name) {
  re2::StringPiece whole(text.data(), text.size()), captured;
  // PartialMatch takes the first heading anywhere in the text.
  if (!RE2::PartialMatch(whole, heading_pattern(), &captured)) return name;
  return std::string(trim_white_space(std::string_view(captured.data(), captured.size())));
}

}  // namespace

std::optional<json> search_file(const SearchPattern& pattern, const std::string& path) {
  auto bytes = read_bounded(path);
  if (!bytes) return std::nullopt;
  TextFile doc = decode_text_bytes(std::move(*bytes));
  std::vector<json> matches = pattern.match_records(doc.content, kMostRecords);
  // A file with no match gives nothing, so the caller leaves it out of the reply.
  if (matches.empty()) return std::nullopt;
  std::string name = path_text(last_name(path));
  return json{{"matches", std::move(matches)},
              {"name", name},
              {"path", path_text(path)},
              {"title", result_title(doc.content, name)}};
}

}  // namespace penlume
