/*
 * Creates an empty Markdown file or a new folder for the file_op command, answering a path or an
 * error reply. Names are sanitised first. An empty file name takes the first free '未命名' name and
 * retries when another creator wins the race. A given name gets '.md' unless it already has a
 * Markdown ending, and fails with an 'already exists' text when taken.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "main/paths.h"
#include "workspace/file_names.h"
#include "workspace/file_ops.h"
#include "workspace/names.h"

namespace penlume {
namespace {

constexpr char kUntitledStem[] = "未命名";
constexpr char kNewFolder[] = "新建文件夹";

// O_EXCL: a file made after the existence check is never emptied.
int create_empty_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // Answers the errno of a failed open, or 0, so callers can tell EEXIST apart from other
  // failures.
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

}  // namespace

json create_file_op(const std::string& folder, const std::string& name) {
  std::string clean = sanitize_name(name);
  if (has_nul(folder) || has_nul(clean)) return os_error_reply(EINVAL);
  if (clean.empty()) {
    for (;;) {
      std::string path = unique_path(folder, kUntitledStem, ".md");
      int err = create_empty_file(path);
      if (err == 0) return path_reply(path);
      if (err != EEXIST) return os_error_reply(err);
    }
  }
  std::string file_name = is_markdown_name(clean) ? clean : clean + ".md";
  std::string path = join_path(folder, file_name);
  // lstat sees an entry of any type, so a folder or dangling link of that name is refused too.
  if (entry_exists(path)) return error_reply(exists_text(file_name));
  int err = create_empty_file(path);
  if (err == EEXIST) return error_reply(exists_text(file_name));
  if (err) return os_error_reply(err);
  return path_reply(path);
}

json create_folder_op(const std::string& parent, const std::string& name) {
  std::string clean = sanitize_name(name);
  if (clean.empty()) clean = kNewFolder;
  if (has_nul(parent) || has_nul(clean)) return os_error_reply(EINVAL);
  std::string path = join_path(parent, clean);
  if (entry_exists(path)) return error_reply(exists_text(clean));
  std::error_code ec;
  // Missing parents are made first; a parent that already exists gives no error.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return os_error_reply(ec.value());
  if (::mkdir(path.c_str(), 0777) != 0) {
    if (errno == EEXIST) return error_reply(exists_text(clean));
    return os_error_reply(errno);
  }
  return path_reply(path);
}

}  // namespace penlume
