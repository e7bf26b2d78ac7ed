/*
 * Walks folders through descriptors in two ways. AllFiles lists every regular file below a root
 * with its size and mtime, keeps only the first failure text, and stops on the depth or count
 * limit. walk_all_files then empties both lists on failure, so a caller gets a whole listing or an
 * error. markdown_folder visits Markdown names depth-first and only clears a `whole` flag when
 * some folder goes unread. Both skip ignored folders and pass non-UTF-8 names by in their own way.
 */
#include "workspace/file_walks.h"

#include <cerrno>

#include "fileio/os_error.h"
#include "main/paths.h"
#include "platform/dir_entries.h"
#include "platform/utf8.h"
#include "workspace/names.h"

namespace penlume {
namespace {

constexpr int kFilesDeepest = 20;
constexpr std::size_t kFilesMost = 20000;
constexpr std::size_t kUnnamedMost = 100;
constexpr int kMarkdownDeepest = 8;
constexpr std::size_t kMarkdownMost = 5000;
constexpr char kListFailed[] = "列出文件失败：";

// Whole milliseconds since 1970, e.g. tv_sec 2 and tv_nsec 500000000 give 2500; times before 1970
// give 0.
std::uint64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

bool walked(const char* name) {
  std::string_view n(name);
  return !is_ignored_dir(n) && is_valid_utf8(n);
}

class AllFiles {
 public:
  FileListing listing;

  void folder(int fd, const std::string& prefix, int depth) {
    // The limits are checked only when a folder is entered, so one folder can still push the count
    // past them; the descriptor is closed here because this folder is not listed.
    if (depth > kFilesDeepest || listing.files.size() > kFilesMost) {
      ::close(fd);
      fail_with(std::string(kListFailed) + "文件超过 20000 个或层级超过 20 层");
      return;
    }
    int err = list_dir(fd, [&](const DirEntry& e) {
      // After the first failure, the entries still being listed are skipped.
      if (listing.failure || is_ignored_dir(e.name)) return;
      std::string rel = prefix.empty() ? e.name : prefix + "/" + e.name;
      // Names that are not UTF-8 are neither listed nor entered; up to 100 of their paths are
      // kept, lossily, for the caller to name.
      if (is_valid_utf8(e.name)) entry(e, std::move(rel), depth);
      else if (listing.unnamed.size() < kUnnamedMost) listing.unnamed.push_back(utf8_lossy(rel));
    });
    if (err) fail(err);
  }

  void fail(int err) { fail_with(kListFailed + os_error_text(err)); }

 private:
  void fail_with(std::string text) {
    // The first failure is the one reported; later ones are dropped.
    if (!listing.failure) listing.failure = std::move(text);
  }

  void entry(const DirEntry& e, std::string rel, int depth) {
    switch (e.kind) {
      case EntryKind::Dir: {
        // open_subdir answers a negative errno on failure.
        int sub = open_subdir(e.dir_fd, e.name);
        if (sub >= 0) folder(sub, rel, depth + 1);
        else if (sub != -ENOENT) fail(-sub);  // a folder gone meanwhile held nothing to list
        return;
      }
      case EntryKind::Regular: {
        struct stat st {};
        // The entry is checked again without following links, so a file swapped for a link or
        // device meanwhile is left out, and a file removed meanwhile is no failure.
        if (::fstatat(e.dir_fd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) fail(errno);
        } else if (S_ISREG(st.st_mode)) {
          listing.files.push_back({std::move(rel), static_cast<std::uint64_t>(st.st_size), mtime_ms(st)});
        }
        return;
      }
      case EntryKind::Unreadable:
        if (e.error != ENOENT) fail(e.error);
        return;
      case EntryKind::Link:
      case EntryKind::Other: return;
    }
  }
};

// `whole` turns false when a folder is left unread: past the limits, or refused by the system.
void markdown_folder(int fd, const std::string& folder, int depth, std::size_t& count, bool& whole,
                     const std::function<void(const std::string&)>& visit) {
  // Going too deep or past the count only clears `whole`; files visited so far stay visited.
  if (depth > kMarkdownDeepest || count > kMarkdownMost) {
    ::close(fd);
    whole = false;
    return;
  }
  list_dir(fd, [&](const DirEntry& e) {
    // Dot names, node_modules, __pycache__ and non-UTF-8 names are skipped, files as well as
    // folders.
    if (!walked(e.name)) return;
    if (e.kind == EntryKind::Unreadable) {
      if (e.error != ENOENT) whole = false;
      return;
    }
    std::string path = join_path(folder, e.name);
    if (e.kind == EntryKind::Dir) {
      int sub = open_subdir(e.dir_fd, e.name);
      if (sub >= 0) markdown_folder(sub, path, depth + 1, count, whole, visit);
      else if (sub != -ENOENT) whole = false;
    } else if (is_markdown_name(e.name)) {
      ++count;
      visit(path);
    }
  });
}

}  // namespace

FileListing walk_all_files(const std::string& root) {
  AllFiles walk;
  // A root holding a NUL cannot be opened, so it fails as EINVAL.
  int fd = has_nul(root) ? -EINVAL : open_dir(root.c_str());
  if (fd < 0) walk.fail(-fd);
  else walk.folder(fd, "", 0);
  // A failed walk answers no files at all, never a partial list.
  if (walk.listing.failure) {
    walk.listing.files.clear();
    walk.listing.unnamed.clear();
  }
  return std::move(walk.listing);
}

bool walk_markdown_files(const std::string& folder, const std::function<void(const std::string&)>& visit) {
  // A folder that holds a NUL or cannot be opened is reported as whole, with nothing visited.
  if (has_nul(folder)) return true;
  int fd = open_dir(folder.c_str());
  if (fd < 0) return true;
  std::size_t count = 0;
  bool whole = true;
  markdown_folder(fd, folder, 0, count, whole, visit);
  return whole;
}

}  // namespace penlume
