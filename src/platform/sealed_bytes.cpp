/*
 * Hands bytes over in Linux memory files (memfd): a writer creates one, appends, and seals it
 * against shrinking, growing, writing and further sealing. A reader checks those seals with
 * sealed_size and then reads the file whole. Reads and writes loop over partial transfers and
 * retry on EINTR.
 */
#include "platform/sealed_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace penlume {
namespace {

// The three seals a reader demands; seal adds F_SEAL_SEAL as well so no more seals can be added,
// but sealed_size does not require it.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

bool write_all(int fd, const char* at, std::size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin forever.
    if (n <= 0) return false;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::size_t> sealed_size(int fd) {
  int seals = ::fcntl(fd, F_GET_SEALS);
  struct stat st;
  // A descriptor without all three seals, including an ordinary file where F_GET_SEALS fails,
  // gives nothing.
  if (seals < 0 || (seals & kSeals) != kSeals || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::size_t>(st.st_size);
}

bool read_at(int fd, void* out, std::size_t size, off_t from) {
  auto* to = static_cast<char*>(out);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, to + got, size - got, from + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes read means the file ended before `size` bytes.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_whole(int fd, void* out, std::size_t size) { return read_at(fd, out, size, 0); }

int new_sealable() { return ::memfd_create("penlume-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING); }

bool append_all(int fd, const void* bytes, std::size_t size) { return write_all(fd, static_cast<const char*>(bytes), size); }

bool seal(int fd) { return ::fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) == 0; }

int sealed_copy(const void* bytes, std::size_t size) {
  int fd = new_sealable();
  if (fd < 0) return -1;
  if (!append_all(fd, bytes, size) || !seal(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace penlume
