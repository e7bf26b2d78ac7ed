#include "workspace/unused_images.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "fileio/document_read.h"
#include "main/paths.h"
#include "platform/dir_entries.h"
#include "workspace/file_walks.h"
#include "workspace/image_refs.h"
#include "workspace/names.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

constexpr char kWalkCut[] = "文件夹中的文档超过 5000 个或层级超过 8 层，无法确定哪些图片未被使用";

std::optional<std::string> real_path(const fs::path& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

class ImageRefCollector {
 public:
  std::unordered_set<std::string> used;
  std::vector<fs::path> folders;

  void collect_image_refs(const std::string& document) {
    fs::path doc(document);
    fs::path base = doc.has_parent_path() ? doc.parent_path() : fs::path(".");
    TextFile text;
    try {
      text = read_text_file(doc);
    } catch (const std::exception&) {
      return;  // its references are unknown, so nothing beside it may count as unused
    }
    ImageRefs refs(text.content);
    while (auto ref = refs.next()) {
      if (auto target = resolve_reference(*ref, base)) add_used(*target);
    }
    add_folder(base / "assets");
    add_folder(base / (file_stem_string(doc) + ".assets"));
  }

 private:
  // Both the path as written and the path with links resolved, so a picture reached
  // through a linked folder stays used.
  void add_used(const fs::path& target) {
    used.insert(path_components(target));
    if (auto real = canonical(target)) used.insert(path_components(*real));
  }

  std::optional<std::string> canonical(const fs::path& target) {
    fs::path parent = target.parent_path();
    auto it = real_parents_.find(parent.native());
    if (it == real_parents_.end()) it = real_parents_.emplace(parent.native(), real_path(parent)).first;
    if (!it->second) return std::nullopt;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return real_path(target);
    return *it->second + "/" + target.filename().native();
  }

  void add_folder(const fs::path& folder) {
    if (!is_existing_folder(folder.string()) || !seen_.insert(folder).second) return;
    folders.push_back(folder);
  }

  std::set<fs::path> seen_;
  std::unordered_map<std::string, std::optional<std::string>> real_parents_;
};

}  // namespace

UnusedImages unused_images(const std::string& root) {
  UnusedImages out;
  if (!is_existing_folder(root)) return out;
  ImageRefCollector c;
  if (!walk_markdown_files(root, [&](const std::string& doc) { c.collect_image_refs(doc); })) {
    out.failure = kWalkCut;
    return out;
  }
  for (const fs::path& folder : c.folders) {
    std::optional<std::string> real_folder = real_path(folder);
    int fd = open_dir(folder.c_str());
    if (fd < 0) continue;
    list_dir(fd, [&](const DirEntry& e) {
      if (e.kind == EntryKind::Unreadable || !is_image_name(e.name)) return;
      fs::path image = folder / e.name;
      if (c.used.count(path_components(image))) return;
      if (real_folder && c.used.count(path_components(fs::path(*real_folder) / e.name))) return;
      struct stat st {};
      if (::fstatat(e.dir_fd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      out.images.push_back({path_text(image), static_cast<std::uint64_t>(st.st_size)});
    });
  }
  return out;
}

}  // namespace penlume
