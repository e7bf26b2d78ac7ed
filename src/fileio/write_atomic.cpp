#include "fileio/write_atomic.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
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

// Folders opened O_PATH serve the *at calls; syncing needs a readable descriptor.
void sync_folder(int dir) {
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The path through which a descriptor's own file is reached again, never by its name.
fs::path proc_path(int fd) { return fs::path("/proc/self/fd") / std::to_string(fd); }

// A large file goes in pieces, the writeback of each started as soon as it is in: the disk
// works while the next is copied, and the fsync waits only for the last.
constexpr std::size_t kFlushPiece = 8u << 20;

void write_flushing(int fd, const SourceBytes& bytes) {
  const std::size_t size = bytes.view.size();
  for (std::size_t at = 0; at < size; at += kFlushPiece) {
    std::size_t n = std::min(kFlushPiece, size - at);
    write_part(fd, bytes, at, n);
    if (at + n < size) ::sync_file_range(fd, static_cast<off_t>(at), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
  }
}

// Errors for which the folder, not the file, said no.
bool folder_refused(int code) { return code == EACCES || code == EPERM || code == EBUSY; }

int create_temporary(int dir, const std::string& name, std::string& tmp) {
  std::uint64_t stamp = now_ms();
  for (int attempt = 0;; ++attempt) {
    tmp = temporary_path(name, stamp + static_cast<std::uint64_t>(attempt)).native();
    int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST || attempt == 16) return fd;
  }
}

void take_attributes(int fd, const std::optional<struct stat>& old, Readers readers = Readers::AsTarget) {
  if (old && ::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
  // The temporary is made 0600: a private file is never seen looser, not even once renamed.
  if (readers == Readers::OwnerOnly) return;
  ::fchmod(fd, old ? old->st_mode & 07777 : new_file_mode());
}

// The one write behind both entries: `name` in the open folder `dir`, never followed. `folder`
// names that folder for the sweep of stale temporaries; `in_place` rewrites the existing target.
// The target as it stands: nothing, or a regular file we may write; anything else is refused.
std::optional<struct stat> writable_target(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) throw_os_error(errno);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) throw_os_error(EISDIR);
  if (S_ISLNK(st.st_mode)) throw_os_error(ELOOP);
  if (!S_ISREG(st.st_mode)) throw_os_error(EINVAL);
  if (::faccessat(dir, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(errno);
  return st;
}

void check_plain_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || has_nul(name) || name.find('/') != std::string::npos) {
    throw_os_error(EINVAL);
  }
}

WriteRoute replace_in_folder(int dir, const std::string& name, const fs::path& folder, const SourceBytes& bytes,
                             const std::function<void()>& in_place, Readers readers = Readers::AsTarget) {
  std::optional<struct stat> old = writable_target(dir, name);
  auto direct_or_throw = [&](int code) {
    if (!old || !folder_refused(code)) throw_os_error(code);
    in_place();
    sync_folder(dir);
    return WriteRoute::Direct;
  };

  remove_stale_temporaries(folder);
  std::string tmp;
  int raw = create_temporary(dir, name, tmp);
  if (raw < 0) return direct_or_throw(errno);
  Fd fd(raw);
  try {
    write_flushing(fd.get(), bytes);
    take_attributes(fd.get(), old, readers);
    if (::fsync(fd.get()) != 0) throw_os_error(errno);
    fd.close();
  } catch (...) {
    ::unlinkat(dir, tmp.c_str(), 0);
    throw;
  }
  if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
    int code = errno;
    ::unlinkat(dir, tmp.c_str(), 0);
    return direct_or_throw(code);
  }
  sync_folder(dir);
  return WriteRoute::Atomic;
}

}  // namespace

WriteRoute write_atomic(const fs::path& path, const SourceBytes& bytes, const BeforeInPlace& before_in_place,
                        Readers readers) {
  if (has_nul(path.native())) throw_os_error(EINVAL);
  if (path.empty()) throw_os_error(ENOENT);
  const fs::path target = follow_links(path);
  if (target.filename().empty()) {
    struct stat st {};
    throw_os_error(::stat(target.c_str(), &st) != 0 ? errno : EISDIR);
  }
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  Fd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw_os_error(errno);
  return replace_in_folder(dir.get(), target.filename().native(), folder, bytes, [&] {
    if (before_in_place) before_in_place();
    write_in_place(target, bytes.view);
  }, target == path ? readers : Readers::AsTarget);
}

WriteRoute write_atomic_at(int dir, const std::string& name, const SourceBytes& bytes) {
  check_plain_name(name);
  return replace_in_folder(dir, name, proc_path(dir), bytes, [&] {
    Fd target(::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (target.get() < 0) throw_os_error(errno);
    write_in_place(proc_path(target.get()), bytes.view);
  });
}

AtomicWriter::AtomicWriter(int dir, std::string name) : dir_(dir), name_(std::move(name)) {
  check_plain_name(name_);
  std::optional<struct stat> old = writable_target(dir_, name_);
  remove_stale_temporaries(proc_path(dir_));
  fd_ = create_temporary(dir_, name_, tmp_);
  if (fd_ < 0) throw_os_error(errno);
  take_attributes(fd_, old);
}

AtomicWriter::~AtomicWriter() { drop(); }

void AtomicWriter::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlinkat(dir_, tmp_.c_str(), 0);
  tmp_.clear();
}

void AtomicWriter::write(std::string_view piece) { write_all(fd_, piece); }

void AtomicWriter::commit() {
  if (::fsync(fd_) != 0) throw_os_error(errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw_os_error(errno);
  // The target may have become something else while the bytes arrived.
  writable_target(dir_, name_);
  if (::renameat(dir_, tmp_.c_str(), dir_, name_.c_str()) != 0) throw_os_error(errno);
  tmp_.clear();
  sync_folder(dir_);
}

}  // namespace penlume
