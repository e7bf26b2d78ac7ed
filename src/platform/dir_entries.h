#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace penlume {

enum class EntryKind { Dir, Link, Regular, Other, Unreadable };

struct DirEntry {
  const char* name;
  EntryKind kind;
  int dir_fd;  // the listed folder, for *at() calls on the entry
  int error;   // with Unreadable: why its kind could not be read
};

// Opens a folder for listing, following a link only when asked. Answers the descriptor or -errno.
int open_dir(const char* path, bool follow_link = true);
// Opens the sub-folder `name` of the open folder `parent`, never through a link.
int open_subdir(int parent, const char* name);
EntryKind kind_of_mode(mode_t mode);

// Calls visit(const DirEntry&) for each entry of the open folder `fd` but "." and "..", then
// closes it. The kind comes from the listing, or from lstat when the file system gives none.
// Answers 0, or the errno that cut the listing short.
template <class Visit>
int list_dir(int fd, Visit&& visit) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return e;
  }
  int result = 0;
  for (;;) {
    errno = 0;
    dirent* ent = ::readdir(d);
    if (!ent) {
      result = errno;
      break;
    }
    const char* n = ent->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    DirEntry e{n, EntryKind::Other, fd, 0};
    switch (ent->d_type) {
      case DT_DIR: e.kind = EntryKind::Dir; break;
      case DT_LNK: e.kind = EntryKind::Link; break;
      case DT_REG: e.kind = EntryKind::Regular; break;
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          e.kind = kind_of_mode(st.st_mode);
        } else {
          e.kind = EntryKind::Unreadable;
          e.error = errno;
        }
        break;
      }
      default: break;
    }
    visit(static_cast<const DirEntry&>(e));
  }
  ::closedir(d);
  return result;
}

}  // namespace penlume
