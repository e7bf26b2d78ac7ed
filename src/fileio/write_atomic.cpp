#include "fileio/write_atomic.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "fileio/file_bytes.h"
#include "fileio/now_ms.h"
#include "fileio/os_error.h"
#include "fileio/temporary_files.h"
#include "fileio/write_in_place.h"
#include "main/paths.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// The file a path finally names: symbolic links are followed so that the link stays a link.
fs::path follow_links(fs::path p) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path dest = fs::read_symlink(p, ec);
    if (ec) throw_os_error(ec.value());
    p = dest.is_absolute() ? dest : p.parent_path() / dest;
  }
  throw_os_error(ELOOP);
}

// What open(O_CREAT, 0666) would give; the umask is read, never set, so no other thread sees it change.
mode_t new_file_mode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 0644;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw_os_error(errno);
  }

 private:
  int fd_;
};

void sync_folder(const fs::path& target) {
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Errors for which the folder, not the file, said no.
bool folder_refused(int code) { return code == EACCES || code == EPERM || code == EBUSY; }

int create_temporary(const fs::path& target, fs::path& tmp) {
  std::uint64_t stamp = now_ms();
  for (int attempt = 0;; ++attempt) {
    tmp = temporary_path(target, stamp + static_cast<std::uint64_t>(attempt));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST || attempt == 16) return fd;
  }
}

void take_attributes(int fd, const std::optional<struct stat>& old) {
  if (!old) {
    ::fchmod(fd, new_file_mode());
    return;
  }
  if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
  ::fchmod(fd, old->st_mode & 07777);
}

}  // namespace

WriteRoute write_atomic(const fs::path& path, std::string_view bytes, const BeforeInPlace& before_in_place) {
  if (has_nul(path.native())) throw_os_error(EINVAL);
  if (path.empty()) throw_os_error(ENOENT);
  const fs::path target = follow_links(path);

  std::optional<struct stat> old;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw_os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) throw_os_error(EINVAL);
    if (::access(target.c_str(), W_OK) != 0) throw_os_error(errno);
    old = st;
  } else if (errno != ENOENT) {
    throw_os_error(errno);
  }
  auto direct_or_throw = [&](int code) {
    if (!old || !folder_refused(code)) throw_os_error(code);
    if (before_in_place) before_in_place();
    write_in_place(target, bytes);
    sync_folder(target);
    return WriteRoute::Direct;
  };

  remove_stale_temporaries(target.parent_path());
  fs::path tmp;
  int raw = create_temporary(target, tmp);
  if (raw < 0) return direct_or_throw(errno);
  Fd fd(raw);
  try {
    write_all(fd.get(), bytes);
    take_attributes(fd.get(), old);
    if (::fsync(fd.get()) != 0) throw_os_error(errno);
    fd.close();
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    return direct_or_throw(code);
  }
  sync_folder(target);
  return WriteRoute::Atomic;
}

}  // namespace penlume
