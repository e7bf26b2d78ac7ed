/*
 * Moves an entry into another folder under its own name without replacing anything there,
 * answering the new path or an error reply.
 */
#include <cerrno>

#include "main/paths.h"
#include "workspace/file_names.h"
#include "workspace/file_ops.h"
#include "workspace/names.h"
#include "workspace/no_replace.h"

namespace penlume {
namespace {

std::string already_there_text(const std::string& name) { return "目标文件夹里已有 “" + name + "”"; }

}  // namespace

json move_op(const std::string& path, const std::string& folder) {
  if (has_nul(path) || has_nul(folder)) return os_error_reply(EINVAL);
  std::string name = last_name(path);
  std::string target = join_path(folder, name);
  // Moving an entry onto itself, e.g. '/a//x.md' into '/a', succeeds without touching the disk.
  if (same_components(target, path)) return path_reply(target);
  if (entry_exists(target)) return error_reply(already_there_text(name));
  // An entry that appears after the check is still refused by rename_no_replace and reported with
  // the same text.
  int err = rename_no_replace(path, target);
  if (err == EEXIST) return error_reply(already_there_text(name));
  if (err) return os_error_reply(err);
  return path_reply(target);
}

}  // namespace penlume
