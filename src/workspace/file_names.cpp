/*
 * Holds string helpers for names and paths, plus an lstat-based existence check used when
 * creating, copying and moving entries. Paths are split only on '/', and no helper resolves links
 * or '..'.
 */
#include "workspace/file_names.h"

#include <sys/stat.h>

#include <vector>

#include "workspace/unicode_text.h"

namespace penlume {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  // A leading '/' becomes its own component, so '/a' and 'a' differ.
  if (!path.empty() && path[0] == '/') out.push_back("/");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A leading "." stays: "./a" is relative to the working folder, like "a", but it is what was written.
    if (!part.empty() && (part != "." || (start == 0 && out.empty()))) out.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::string sanitize_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    switch (c) {
      // Slash and backslash become '_' too, so the result is one name and never a path.
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': c = '_'; break;
      default: break;
    }
  }
  return std::string(trim_white_space(out));
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string unique_path(const std::string& folder, const std::string& stem, const std::string& ending) {
  std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::string candidate = base + stem + ending;
  // Counting starts at 1: with stem 'a' and ending '.md', a taken 'a.md' and a free 'a-1.md' give
  // 'a-1.md'.
  for (unsigned long n = 1; entry_exists(candidate); ++n) candidate = base + stem + "-" + std::to_string(n) + ending;
  return candidate;
}

std::string last_name(std::string_view path) {
  path = without_trailing_slashes(path);
  // A path of only slashes reduces to '/' and has no name.
  if (path == "/" ) return "";
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == "." || name == ".." ? "" : std::string(name);
}

std::optional<std::string> parent_of(std::string_view path) {
  path = without_trailing_slashes(path);
  if (path.empty() || path == "/") return std::nullopt;
  std::size_t slash = path.rfind('/');
  // A bare name has an empty parent, meaning the working folder.
  if (slash == std::string_view::npos) return std::string();
  // A child of the root keeps its slash: '/a' gives '/', while 'x//y' gives 'x'.
  std::string_view parent = without_trailing_slashes(path.substr(0, slash + 1));
  return std::string(parent);
}

std::optional<std::string> name_ending(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // '.bashrc' has no ending, but 'a.' has an empty one and 'a.tar.gz' gives 'gz'.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return std::string(name.substr(dot + 1));
}

bool same_components(std::string_view a, std::string_view b) { return components(a) == components(b); }

std::string exists_text(const std::string& name) { return "“" + name + "” 已存在"; }

}  // namespace penlume
