#include "workspace/folder_tree.h"

#include <algorithm>
#include <vector>

#include "main/paths.h"
#include "platform/dir_entries.h"
#include "platform/utf8.h"
#include "workspace/names.h"
#include "workspace/natural_order.h"

namespace penlume {
namespace {

constexpr int kDeepest = 8;

struct Item {
  std::string name;
  NaturalKey key;
};

}  // namespace

json read_tree(const std::string& folder, int depth) {
  json out = json::array();
  if (depth > kDeepest || has_nul(folder)) return out;
  // Below the root only real folders are entered, even if one was swapped for a link meanwhile.
  int fd = open_dir(folder.c_str(), depth == 0);
  if (fd < 0) return out;
  std::vector<Item> items;
  list_dir(fd, [&](const DirEntry& e) {
    std::string_view name(e.name);
    // A name that is not UTF-8 could only be shown lossily, and a lossy path names no file.
    if (is_ignored_dir(name) || !is_valid_utf8(name) || e.kind == EntryKind::Unreadable) return;
    bool dir = e.kind == EntryKind::Dir;
    if (dir ? is_assets_folder(name) : !is_markdown_name(std::string(name))) return;
    items.push_back({std::string(name), natural_key(name, dir)});
  });
  // Names that tie in natural order keep their byte order.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (natural_cmp(a.key, b.key)) return true;
    if (natural_cmp(b.key, a.key)) return false;
    return a.name < b.name;
  });
  for (auto& item : items) {
    std::string path = join_path(folder, item.name);
    json entry = {{"dir", item.key.dir}, {"name", std::move(item.name)}};
    if (item.key.dir) entry["children"] = read_tree(path, depth + 1);
    entry["path"] = std::move(path);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace penlume
