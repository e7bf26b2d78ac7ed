/*
 * Name tests and path helpers shared by the walks, the folder tree and the watcher. Together they
 * decide which folders are skipped or shown as asset folders, and which names count as Markdown.
 * They also decide how a folder and a name are joined, and whether a relative path passes through
 * a dot-name.
 */
#include "workspace/names.h"

#include <sys/stat.h>

#include <array>

#include "main/paths.h"
#include "workspace/unicode_text.h"

namespace penlume {

// Any name starting with "." counts, "." and ".." included.
bool is_ignored_dir(std::string_view name) {
  return (!name.empty() && name[0] == '.') || name == "node_modules" || name == "__pycache__";
}

// Only "assets" in lower case counts as itself; any name ending in ".assets" counts whatever its
// case.
bool is_assets_folder(std::string_view name) {
  if (name == "assets") return true;
  std::string lower = lower_full(name);
  return lower.size() > 6 && lower.ends_with(".assets");
}

std::string without_markdown_ending(std::string_view name) {
  std::string n(name);
  // Checked in this order with ASCII case folded, so "Notes.MD" gives "Notes"; a name with none of
  // these endings comes back unchanged.
  static const std::array<std::string_view, 5> ends{".markdown", ".mdown", ".mkd", ".md", ".txt"};
  for (auto e : ends) {
    if (n.size() < e.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < e.size() && same; ++i) {
      char c = n[n.size() - e.size() + i];
      same = (c >= 'A' && c <= 'Z' ? c + 32 : c) == e[i];
    }
    if (same) return n.substr(0, n.size() - e.size());
  }
  return n;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // A "/" is added only between a non-empty folder and the name, so join_path("", "a") is "a".
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// True when any component starts with ".", e.g. "a/.git/x", but not "a.b/c"; the loop also tests
// the empty component after a trailing "/".
bool has_dot_component(std::string_view relative) {
  for (std::size_t start = 0; start <= relative.size();) {
    if (start < relative.size() && relative[start] == '.') return true;
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

bool is_existing_folder(const std::string& path) {
  struct stat st {};
  // A path with a NUL is refused first, since c_str would cut it short; stat follows links, so a
  // link to a folder counts.
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace penlume
