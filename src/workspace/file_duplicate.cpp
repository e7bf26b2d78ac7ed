#include <cerrno>
#include <system_error>

#include "main/paths.h"
#include "workspace/file_copy.h"
#include "workspace/file_names.h"
#include "workspace/file_ops.h"

namespace penlume {
namespace {

constexpr char kCopySuffix[] = " 副本";

}  // namespace

json duplicate_op(const std::string& path) {
  if (has_nul(path)) return os_error_reply(EINVAL);
  std::string name = last_name(path);
  auto ending = name_ending(name);
  std::string stem = file_stem_string(name) + kCopySuffix;
  std::string folder = parent_of(path).value_or(".");
  std::string dot_ending = ending ? "." + *ending : "";
  try {
    // A name taken between the search and the create moves the copy on to the next free one.
    return path_reply(copy_to_new_file(path, [&] { return unique_path(folder, stem, dot_ending); }));
  } catch (const std::system_error& e) {
    return os_error_reply(e.code().value());
  }
}

}  // namespace penlume
