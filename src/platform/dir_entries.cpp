/*
 * Wrappers over open and openat that return a failure as a negative errno, plus the mapping from
 * stat mode bits to EntryKind used when a listing gives no entry type.
 */
#include "platform/dir_entries.h"

namespace penlume {

int open_dir(const char* path, bool follow_link) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  return fd < 0 ? -errno : fd;
}

int open_subdir(int parent, const char* name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Dir;
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISREG(mode)) return EntryKind::Regular;
  return EntryKind::Other;
}

}  // namespace penlume
