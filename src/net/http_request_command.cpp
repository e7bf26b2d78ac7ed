#include "fileio/file_below.h"
#include "fileio/os_error.h"
#include "fileio/sha256.h"
#include "main/command_groups.h"
#include "net/http_request.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace penlume {
namespace {

constexpr std::size_t kHashPiece = 1u << 20;

// The SHA-256 of a file read in pieces; what an S3 upload signs before it is sent.
json file_digest(const std::string& path, const std::string& root) {
  ReadableFile file = open_readable(path, root);
  Sha256 hash;
  std::string piece(kHashPiece, '\0');
  std::uint64_t size = 0;
  for (;;) {
    ssize_t got = ::read(file.fd(), piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw_os_error(errno);
    if (got == 0) break;
    hash.update(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    size += static_cast<std::uint64_t>(got);
  }
  return {{"sha256", hash.hex()}, {"size", size}};
}

}  // namespace

void register_http_request(CommandTable& t) {
  // A network call of up to 300 s: on the blocking pool, never on the command thread.
  t.add("http_request", Shape::Blocking, [](Call& c) { return net::http_request_task(c.request); });
  // Sync's uploads and downloads: the file's bytes stay on this side.
  t.add("http_send_file", Shape::Blocking, [](Call& c) { return net::http_send_file_task(c.request); });
  t.add("http_save_file", Shape::Blocking, [](Call& c) { return net::http_save_file_task(c.request); });
  // A remote file compared with a local one by its hash alone.
  t.add("http_hash_answer", Shape::Blocking, [](Call& c) { return net::http_hash_answer_task(c.request); });
  // Many uploads for one call from the page: its round trip no longer counts per file.
  t.add("http_send_files", Shape::Blocking, [](Call& c) { return Reply::of(net::http_send_files_task(c.args.array("items"))); });
  t.add("hash_file", Shape::Async, [](Call& c) {
    std::string path = c.args.text("path");
    std::string root = c.args.opt_text("root").value_or("");
    try {
      return Reply::of(file_digest(path, root));
    } catch (const std::system_error& e) {
      throw CommandError(os_error_text(e));
    }
  });
}

}  // namespace penlume
