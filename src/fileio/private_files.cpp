/*
 * Makes folders and files private to the current user. make_private_folders walks from `top` down
 * to `inner`, creating or tightening each folder. write_private_file writes atomically, then
 * tightens the file.
 */
#include "fileio/private_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "fileio/os_error.h"
#include "fileio/write_atomic.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

void make_private_folder(const fs::path& folder, bool refuse_links) {
  // An entry that already exists is accepted here; the checks below decide whether it is usable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw_os_error(errno);
  struct stat st {};
  if ((refuse_links ? ::lstat(folder.c_str(), &st) : ::stat(folder.c_str(), &st)) != 0) throw_os_error(errno);
  // With refuse_links, lstat reports a link as a link, so a link fails here with EACCES.
  if (!S_ISDIR(st.st_mode)) throw_os_error(refuse_links ? EACCES : ENOTDIR);
  if (st.st_uid != ::geteuid()) throw_os_error(EACCES);
  // Calls chmod only when the permission bits differ from 0700.
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) throw_os_error(errno);
}

}  // namespace

void make_private_folders(const fs::path& top, const fs::path& inner, bool refuse_links) {
  std::vector<fs::path> chain;
  for (fs::path p = inner; p != top; p = p.parent_path()) {
    // Reaching the root or an empty path without meeting top means that inner is not inside top.
    if (p.empty() || p == p.parent_path()) throw_os_error(EINVAL);
    chain.push_back(p);
  }
  chain.push_back(top);
  if (top.has_parent_path()) {
    std::error_code ec;  // a parent that cannot be made fails the folder below
    fs::create_directories(top.parent_path(), ec);
  }
  // Works from the top down, so each folder is checked before anything is made in it: /d is
  // handled first, then /d/state.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) make_private_folder(*it, refuse_links);
}

void make_private_file(const fs::path& file) {
  struct stat st {};
  // Leaves alone links, non-regular files and files owned by another user.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 07777) != 0600) (void)::chmod(file.c_str(), 0600);
}

void write_private_file(const fs::path& file, const SourceBytes& bytes) {
  write_atomic(file, bytes, {}, Readers::OwnerOnly);
  make_private_file(file);
}

}  // namespace penlume
