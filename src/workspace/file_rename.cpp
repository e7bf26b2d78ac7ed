/*
 * Renames a file or folder within its parent folder and answers the reply object of file_op.
 * rename_op cleans the new name and gives a document a Markdown ending if it lacks one. It then
 * renames without replacing, or goes through rename_same_file when only the letter case changes.
 * After a document moves, carry_companion tries to move its "<stem>.assets" folder and the
 * references to it, and adds any reason it could not as a notice.
 */
#include <sys/stat.h>

#include <cerrno>

#include "main/paths.h"
#include "workspace/file_names.h"
#include "workspace/file_ops.h"
#include "workspace/folder_references.h"
#include "workspace/names.h"
#include "workspace/no_replace.h"
#include "workspace/unicode_text.h"

namespace penlume {
namespace {

constexpr char kEmptyName[] = "名称不能为空";
constexpr char kAssets[] = ".assets";

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A document name without a Markdown ending keeps the old name's ending, or gets "md" when the old
// name has none; folder names and names that already end in Markdown stay as cleaned.
std::string final_name(const std::string& path, const std::string& clean, bool folder) {
  if (folder || is_markdown_name(clean)) return clean;
  auto ending = name_ending(last_name(path));
  return clean + "." + (ending ? *ending : "md");
}

// With no parent the result is the bare name, so it stays relative to the current folder just as
// `path` was.
std::string beside(const std::string& path, const std::string& name) {
  auto parent = parent_of(path);
  return parent ? join_path(*parent, name) : name;
}

// The companion image folder follows its document, and so do the references to it; when
// they cannot follow, the folder stays and the answer says why.
std::optional<std::string> carry_companion(const std::string& from, const std::string& to) {
  // The companion folder is "<stem>.assets" beside each document; nothing is carried when there is
  // no old folder, or when the new name is already taken.
  std::string old_path = beside(from, file_stem_string(last_name(from)) + kAssets);
  std::string new_path = beside(to, file_stem_string(last_name(to)) + kAssets);
  if (!is_folder(old_path) || entry_exists(new_path)) return std::nullopt;
  return carry_companion_folder(to, old_path, new_path);
}

}  // namespace

json rename_op(const std::string& path, const std::string& name) {
  std::string clean = sanitize_name(name);
  if (clean.empty()) return error_reply(kEmptyName);
  if (has_nul(path) || has_nul(clean)) return os_error_reply(EINVAL);
  bool folder = is_folder(path);
  std::string file_name = final_name(path, clean, folder);
  std::string target = beside(path, file_name);
  // Renaming to the path it already has succeeds without touching the disk.
  if (same_components(target, path)) return path_reply(target);

  int err = 0;
  if (entry_exists(target)) {
    // An existing target is only accepted when it is the same file under a different letter case,
    // as on a case-insensitive file system; anything else is a name clash.
    bool case_only = lower_full(target) == lower_full(path);
    if (!case_only || !same_file(path, target)) return error_reply(exists_text(file_name));
    err = rename_same_file(path, target);
  } else {
    err = rename_no_replace(path, target);
  }
  // EEXIST here means the target appeared between the check and the rename.
  if (err == EEXIST) return error_reply(exists_text(file_name));
  if (err) return os_error_reply(err);
  json reply = path_reply(target);
  // Folders have no companion folder, so only documents carry one.
  if (auto notice = folder ? std::nullopt : carry_companion(path, target)) reply["notice"] = *notice;
  return reply;
}

}  // namespace penlume
