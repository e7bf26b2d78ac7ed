/*
 * Resolves the folder open_user_dir shows, and refuses a sub that could lead outside the data
 * folder.
 */
#include "main/user_dir.h"

#include "main/paths.h"

namespace penlume {
namespace fs = std::filesystem;

std::optional<fs::path> user_dir_target(const fs::path& data_dir, const std::optional<std::string>& sub) {
  if (!sub) return data_dir;
  if (has_nul(*sub)) return std::nullopt;
  fs::path rel(*sub);
  // has_root_path is also true for a root name alone, such as "C:" on Windows.
  if (rel.has_root_path()) return std::nullopt;
  for (const auto& part : rel) {
    if (part == "..") return std::nullopt;
  }
  return data_dir / rel;
}

}  // namespace penlume
