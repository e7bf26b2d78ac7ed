#include "fileio/file_bytes.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "fileio/huge_pages.h"
#include "fileio/os_error.h"
#include "main/memory_file.h"
#include "main/paths.h"

namespace penlume {
namespace {

void require_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) throw_os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) throw_os_error(EINVAL);
}

// An open regular file of at most `most` bytes, and its stat.
struct RegularFile {
  explicit RegularFile(int f) : fd(f) {}
  ~RegularFile() { ::close(fd); }
  int fd;
  struct stat st {};
};

std::unique_ptr<RegularFile> open_regular(const std::filesystem::path& path, std::uint64_t most) {
  if (has_nul(path.native())) throw_os_error(EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw_os_error(errno);
  require_regular(st);
  // O_NONBLOCK: should the path be swapped for a FIFO after the check, open still returns.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw_os_error(errno);
  auto file = std::make_unique<RegularFile>(fd);
  if (::fstat(fd, &file->st) != 0) throw_os_error(errno);
  require_regular(file->st);
  if (static_cast<std::uint64_t>(file->st.st_size) > most) throw FileTooLarge(file->st.st_size);
  return file;
}

// A file that grew past the bound while read: its size now, or what was read when more.
[[noreturn]] void grew_too_large(int fd, std::uint64_t read) {
  struct stat st {};
  std::uint64_t now = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  throw FileTooLarge(std::max(now, read));
}

// Bytes read into `at`; 0 at the end.
std::size_t read_some(int fd, char* at, std::size_t room) {
  for (;;) {
    ssize_t n = ::read(fd, at, room);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_os_error(errno);
  }
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path) {
  return read_regular_file(path, kLargestDocument);
}

std::string read_regular_file(const std::filesystem::path& path, std::uint64_t most) {
  auto file = open_regular(path, most);
  std::string bytes;
  // One spare byte lets the read that meets the end need no growth.
  bytes.reserve(static_cast<std::size_t>(file->st.st_size) + 1);
  back_with_huge_pages(bytes);
  bytes.resize(static_cast<std::size_t>(file->st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {  // the file grew meanwhile
      if (done > most) grew_too_large(file->fd, done);
      // Never more room than one byte past the bound: that byte proves the file too long.
      bytes.resize(done + std::min<std::uint64_t>(done, most - done + 1));
    }
    std::size_t n = read_some(file->fd, bytes.data() + done, bytes.size() - done);
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

void read_regular_pieces(const std::filesystem::path& path, std::uint64_t most, std::size_t piece_size,
                         const std::function<void(std::string_view)>& piece) {
  auto file = open_regular(path, most);
  std::string buffer(piece_size, '\0');
  std::uint64_t total = 0;
  std::size_t filled = 0;
  for (;;) {
    std::size_t n = read_some(file->fd, buffer.data() + filled, piece_size - filled);
    filled += n;
    total += n;
    if (total > most) grew_too_large(file->fd, total);
    if (filled == piece_size || (n == 0 && filled > 0)) {
      piece(std::string_view(buffer.data(), filled));
      filled = 0;
    }
    if (n == 0) return;
  }
}

std::shared_ptr<MemoryFile> regular_file_in_memory(const std::filesystem::path& path, std::uint64_t most) {
  auto file = open_regular(path, most);
  auto out = std::make_shared<MemoryFile>();
  for (;;) {
    // Never more than one byte past the bound: that byte proves the file grew too long.
    std::uint64_t room = most - out->size() + 1;
    long n = out->append_from(file->fd, static_cast<std::size_t>(std::min<std::uint64_t>(room, 1u << 30)));
    if (n < 0) throw_os_error(errno);
    if (n == 0) return out;
    if (out->size() > most) grew_too_large(file->fd, out->size());
  }
}

void copy_regular_file(const std::filesystem::path& path, int to) {
  auto file = open_regular(path, std::numeric_limits<std::uint64_t>::max());
  for (;;) {
    ssize_t n = ::copy_file_range(file->fd, nullptr, to, nullptr, 1u << 30, 0);
    if (n > 0) continue;
    if (n == 0) return;
    if (errno == EINTR) continue;
    // Across file systems that cannot copy for each other: through a buffer.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) throw_os_error(errno);
    std::string buffer(1u << 20, '\0');
    while (std::size_t got = read_some(file->fd, buffer.data(), buffer.size())) write_all(to, {buffer.data(), got});
    return;
  }
}

void write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string own_copy(const SourceBytes& bytes) {
  std::string out;
  out.reserve(bytes.view.size());
  back_with_huge_pages(out);
  if (bytes.file < 0) {
    out.append(bytes.view);
    return out;
  }
  out.resize(bytes.view.size());
  errno = 0;
  if (!read_whole(bytes.file, out.data(), out.size())) throw_os_error(errno ? errno : EIO);
  return out;
}

void write_part(int fd, const SourceBytes& bytes, std::size_t at, std::size_t count) {
  if (bytes.file >= 0) {
    off_t from = static_cast<off_t>(at);
    while (count > 0) {
      ssize_t n = ::sendfile(fd, bytes.file, &from, count);
      if (n < 0 && errno == EINTR) continue;
      // A target the kernel cannot copy into takes the rest from the view; a real failure
      // shows again there, with its own error.
      if (n <= 0) break;
      count -= static_cast<std::size_t>(n);
    }
    at = static_cast<std::size_t>(from);
  }
  write_all(fd, bytes.view.substr(at, count));
}

}  // namespace penlume
