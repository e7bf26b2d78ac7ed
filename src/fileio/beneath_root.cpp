/*
 * Opens the folder that holds a path below a trusted root, one component at a time with openat, so
 * that no link below the root is followed. Each step's descriptor replaces the last, and the final
 * component is kept as a name for the caller to use with the returned folder. rel_below turns an
 * absolute path into the form that open_beneath takes.
 */
#include "fileio/beneath_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/os_error.h"

namespace penlume {
namespace {

// O_NONBLOCK: should a FIFO stand where a folder is expected, nothing waits on it.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool plain_segment(std::string_view seg) {
  // Empty, ".", ".." and NUL-containing segments are refused, so the walk can never climb out of
  // the root.
  return !seg.empty() && seg != "." && seg != ".." && seg.find('\0') == std::string_view::npos;
}

int open_folder(int parent, const std::string& name, bool make) {
  int fd = ::openat(parent, name.c_str(), kFolderFlags);
  // A folder is created only when it is missing and making folders is allowed. Any other failure
  // is returned as is.
  if (fd < 0 && errno == ENOENT && make) {
    // Made by another writer meanwhile is as good; whatever stands there is opened as below.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    fd = ::openat(parent, name.c_str(), kFolderFlags);
  }
  return fd;
}

}  // namespace

BeneathRoot::~BeneathRoot() {
  if (dir_ >= 0) ::close(dir_);
}

// Trailing slashes are stripped from the root. With root "/a/", path "/a/b/c" gives "b/c". With
// root "/", path "/x" gives "x". Path "/a" itself and path "/ab" give nothing.
std::optional<std::string> rel_below(std::string_view root, std::string_view path) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  std::string_view head = root == "/" ? std::string_view() : root;
  if (root.empty() || path.size() <= head.size() + 1 || path.substr(0, head.size()) != head ||
      path[head.size()] != '/') {
    return std::nullopt;
  }
  return std::string(path.substr(head.size() + 1));
}

BeneathRoot open_beneath(const std::string& root, std::string_view rel, bool make_folders) {
  if (root.find('\0') != std::string::npos) throw_os_error(EINVAL);
  BeneathRoot at;
  // The root itself is opened with links followed, as the header describes.
  at.dir_ = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at.dir_ < 0) throw_os_error(errno);
  for (;;) {
    std::size_t slash = rel.find('/');
    std::string seg(rel.substr(0, slash));
    if (!plain_segment(seg)) throw_os_error(EINVAL);
    // The last segment is kept as a name and never opened, so the caller decides how to open or
    // create it.
    if (slash == std::string_view::npos) {
      at.name_ = std::move(seg);
      return at;
    }
    int sub = open_folder(at.dir_, seg, make_folders);
    if (sub < 0) throw_os_error(errno);
    ::close(at.dir_);
    at.dir_ = sub;
    rel.remove_prefix(slash + 1);
  }
}

}  // namespace penlume
