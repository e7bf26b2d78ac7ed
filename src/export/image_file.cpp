/*
 * Creates a picture file under a name nothing in the folder holds yet. The plain name is tried
 * first; only when it exists is the folder listed once and numbered names tried in turn, each by
 * exclusive creation. The string overload hands its bytes to the callback overload, which unlinks
 * the new file when filling or closing fails.
 */
#include "export/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <unordered_set>

#include "fileio/file_bytes.h"
#include "fileio/os_error.h"
#include "platform/dir_entries.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// n 0 is the plain name; otherwise the number goes before the extension, so stem "shot", extension
// ".png" and n 2 give "shot-2.png".
std::string numbered(const ImageName& name, std::uint64_t n) {
  if (n == 0) return name.stem + name.extension;
  return name.stem + "-" + std::to_string(n) + name.extension;
}

// The names now in the folder, so a crowded folder costs one listing, not one open per name.
std::unordered_set<std::string> names_in(const fs::path& folder) {
  std::unordered_set<std::string> names;
  int fd = open_dir(folder.c_str());
  // When the folder cannot be opened the set stays empty and every number is tried by creation
  // alone.
  if (fd >= 0) list_dir(fd, [&](const DirEntry& e) { names.insert(e.name); });
  return names;
}

int create_exclusive(const fs::path& path) {
  // O_EXCL fails with EEXIST on any existing entry, a dangling link included, so an existing name
  // is never reused or written through.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

fs::path write_new_image(const fs::path& folder, const ImageName& name, std::string_view bytes) {
  return write_new_image(folder, name, [&](int fd) { write_all(fd, bytes); });
}

fs::path write_new_image(const fs::path& folder, const ImageName& name, const std::function<void(int)>& fill) {
  fs::path path = folder / numbered(name, 0);
  int fd = create_exclusive(path);
  if (fd < 0 && errno == EEXIST) {
    std::unordered_set<std::string> taken = names_in(folder);
    // Listed names are skipped without a system call. A name made since the listing fails with
    // EEXIST and the count goes on, while any other error ends the search and is thrown below.
    for (std::uint64_t n = 1; fd < 0; ++n) {
      std::string candidate = numbered(name, n);
      if (taken.count(candidate)) continue;
      path = folder / candidate;
      fd = create_exclusive(path);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) throw_os_error(errno);
  try {
    fill(fd);
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    // errno is kept before unlink, which may overwrite it.
    int err = errno;
    ::unlink(path.c_str());
    throw_os_error(err);
  }
  return path;
}

}  // namespace penlume
