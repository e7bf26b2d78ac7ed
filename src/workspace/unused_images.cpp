/*
 * Lists pictures in the "assets" and "<stem>.assets" folders beside Markdown documents that no
 * document resolves to. unused_images drives UnusedScan in a fixed order. add_document collects
 * documents and existing picture folders. list_pictures indexes each image by its ASCII-folded
 * name and that name's length. read_documents searches every reader view of each document for
 * those names, and unused reports what is left. A name seen in text makes a picture Unsure, and a
 * mention resolved to its path makes it Sure. Two FolderMarks sets hold document folders, with all
 * folders above them, whose pictures are hidden or flagged.
 */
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
#include "platform/utf8.h"
#include "workspace/file_walks.h"
#include "workspace/image_refs.h"
#include "workspace/names.h"
#include "workspace/reference_reading.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

constexpr char kWalkCut[] = "文件夹中的文档超过 5000 个或层级超过 8 层，无法确定哪些图片未被使用";
// Lower case, to match text that ascii_folded has lowered.
constexpr std::string_view kImageEndings[] = {"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "avif", "ico"};

// A picture's file name anywhere makes it unsure; a reference that resolves to it, sure.
enum class Use { None, Unsure, Sure };

// One image file. folder indexes folders_, and key is its path as listed. real_key is the same
// name under the folder's resolved path, or key when that path cannot be resolved.
struct Picture {
  fs::path path;
  std::size_t folder;
  std::uint64_t size;
  std::string key, real_key;
  bool text_name;  // a name that is not UTF-8 may be written in ways this reading cannot see
  Use use = Use::None;
};

std::optional<std::string> real_path(const fs::path& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

fs::path folder_of(const fs::path& doc) { return doc.has_parent_path() ? doc.parent_path() : fs::path("."); }

// Folders, by path key, marked together with every folder above them up to the root.
class FolderMarks {
 public:
  explicit FolderMarks(const fs::path& root) : root_(path_components(root)) {}

  // Stops at a key already present, since the mark_up that inserted it went on upward, so
  // everything above is marked too. It also stops at the scan root or the filesystem root.
  void mark_up(fs::path folder) {
    for (;;) {
      std::string key = path_components(folder);
      if (!keys_.insert(key).second || key == root_ || !folder.has_parent_path() || folder.parent_path() == folder)
        return;
      folder = folder.parent_path();
    }
  }
  // Exact key only, so a marked folder answers for itself and each folder above it, never for
  // folders below.
  bool has(const fs::path& folder) const { return keys_.count(path_components(folder)) > 0; }

 private:
  std::string root_;
  std::unordered_set<std::string> keys_;
};

// A name the walk passes over (not UTF-8) that is a document or a folder of documents.
bool holds_unwalked_entry(const fs::path& folder) {
  int fd = open_dir(folder.c_str());
  if (fd < 0) return false;  // the walk has answered for what it could not open
  bool found = false;
  list_dir(fd, [&](const DirEntry& e) {
    std::string_view name(e.name);
    // Names the walk can read, and ignored folders, are left to the walk. One match is enough.
    if (found || is_valid_utf8(name) || is_ignored_dir(name)) return;
    // A folder or an entry of unknown kind may hold documents, and a name that loses a Markdown
    // ending is itself a document.
    found = e.kind == EntryKind::Dir || e.kind == EntryKind::Unreadable ||
            without_markdown_ending(name).size() != name.size();
  });
  return found;
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// "c.png" inside "pic.png" names another file: a real mention has a slash, a delimiter or
// the start of the text before it in some reading, or begins with a sign of its own.
bool inside_word(std::string_view folded, std::size_t start) {
  // Both sides must be ASCII letters or digits. In "pic.png", "c.png" starts at c after i and is
  // skipped; in "a/c.png" the slash keeps it.
  return start > 0 && is_ascii_alnum(folded[start]) && is_ascii_alnum(folded[start - 1]);
}

class UnusedScan {
 public:
  explicit UnusedScan(const fs::path& root) : root_(root), unknown_(root), doubtful_(root) {}

  void add_document(const std::string& document) {
    fs::path doc(document);
    fs::path base = folder_of(doc);
    documents_.push_back(doc);
    // Documents in one folder share its "assets" folder, and add_folder keeps it once.
    add_folder(base / "assets");
    add_folder(base / (file_stem_string(doc) + ".assets"));
  }

  void list_pictures() {
    for (std::size_t f = 0; f < folders_.size(); ++f) {
      const fs::path& folder = folders_[f];
      // Resolved once per folder, so real_key names each picture through the folder's real path
      // even when the folder is a link.
      std::optional<std::string> real_folder = real_path(folder);
      int fd = open_dir(folder.c_str());
      if (fd < 0) continue;
      list_dir(fd, [&](const DirEntry& e) {
        if (e.kind == EntryKind::Unreadable || !is_image_name(e.name)) return;
        struct stat st {};
        // With AT_SYMLINK_NOFOLLOW a linked picture is sized as the link itself. An entry that
        // cannot be stat'ed is left out.
        if (::fstatat(e.dir_fd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        fs::path image = folder / e.name;
        std::string key = path_components(image);
        std::string real_key = real_folder ? path_components(fs::path(*real_folder) / e.name) : key;
        // A name that is not UTF-8 makes the picture unsure in the result.
        bool text_name = is_valid_utf8(e.name);
        std::string name = ascii_folded(e.name);
        lengths_.insert(name.size());
        // The index is taken before push_back, so it is the new picture's place in pictures_.
        by_name_[name].push_back(pictures_.size());
        pictures_.push_back({image, f, static_cast<std::uint64_t>(st.st_size), key, real_key, text_name});
      });
    }
  }

  void read_documents() {
    // With no pictures, reading the documents could change nothing.
    if (pictures_.empty()) return;
    for (const fs::path& doc : documents_) read_document(doc);
  }

  std::vector<UnusedImage> unused() const {
    std::vector<UnusedImage> out;
    for (const Picture& p : pictures_) {
      fs::path beside = folder_of(folders_[p.folder]);
      // beside is the folder that holds the picture folder, where its documents live. Its pictures
      // are left out when a document there or below could not be read.
      if (p.use == Use::Sure || unknown_.has(beside)) continue;
      bool unsure = p.use == Use::Unsure || !p.text_name || doubtful_.has(beside);
      out.push_back({path_text(p.path), p.size, unsure});
    }
    return out;
  }

 private:
  void add_folder(const fs::path& folder) {
    // Only existing folders are kept. seen_ drops a path spelled the same as one already added.
    if (!is_existing_folder(folder.string()) || !seen_.insert(folder).second) return;
    folders_.push_back(folder);
  }

  void read_document(const fs::path& doc) {
    fs::path base = folder_of(doc);
    // Runs before the read, so the folders of a document that fails to read are still checked.
    look_for_unwalked(base);
    TextFile text;
    try {
      text = read_text_file(doc);
    } catch (const std::exception&) {
      unknown_.mark_up(base);  // its references are unknown, so nothing near it may count as unused
      return;
    }
    // find_mentions runs on each view of the text. When for_each_reader_view returns true, every
    // picture beside base or above it is reported unsure.
    bool unknown_names = for_each_reader_view(text.content, [&](std::string_view view) { find_mentions(view, base); });
    if (unknown_names) doubtful_.mark_up(base);
  }

  void look_for_unwalked(fs::path folder) {
    for (;;) {
      std::string key = path_components(folder);
      // Each folder is opened at most once per scan. A folder already scanned means those above it
      // were scanned too.
      if (!scanned_.insert(key).second) return;
      if (holds_unwalked_entry(folder)) unknown_.mark_up(folder);
      if (key == path_components(root_) || !folder.has_parent_path() || folder.parent_path() == folder) return;
      folder = folder.parent_path();
    }
  }

  // Every place where a picture's file name stands, in any letter case of ASCII.
  void find_mentions(std::string_view view, const fs::path& base) {
    std::string folded = ascii_folded(view);
    // Example: in "![](assets/a.png)" the dot is at 12 and "png" follows, so end is 16. Length 5
    // gives start 11, after a slash, and "a.png" is looked up.
    for (std::size_t dot = folded.find('.'); dot != std::string::npos; dot = folded.find('.', dot + 1)) {
      for (std::string_view ending : kImageEndings) {
        if (folded.compare(dot + 1, ending.size(), ending) != 0) continue;
        std::size_t end = dot + 1 + ending.size();
        // lengths_ is ordered ascending, so the first length longer than end ends the loop.
        for (std::size_t length : lengths_) {
          if (length > end) break;
          if (inside_word(folded, end - length)) continue;
          auto hit = by_name_.find(folded.substr(end - length, length));
          if (hit != by_name_.end()) note_mention(hit->second, view, end - length, end, base);
        }
      }
    }
  }

  // One mention of a file name, shared by every picture of that name.
  void note_mention(const std::vector<std::size_t>& named, std::string_view view, std::size_t start,
                    std::size_t end, const fs::path& base) {
    bool open = false;
    for (std::size_t i : named) {
      // A Sure picture stays Sure; every other picture of the name becomes at least Unsure.
      if (pictures_[i].use == Use::Sure) continue;
      pictures_[i].use = Use::Unsure;
      open = true;
    }
    // Resolution is skipped when every picture of this name is already Sure. reference_start's
    // callback checks each target against just these pictures.
    if (open) reference_start(view, start, end, base, [&](const fs::path& target) { return mark_named(target, named); });
  }

  // The path as written or with links resolved, so a picture reached through a linked folder counts.
  bool mark_named(const fs::path& target, const std::vector<std::size_t>& named) {
    std::string key = path_components(target);
    // The cheap key comparison runs first; canonical touches the filesystem only when nothing
    // matched.
    if (mark_where(named, [&](const Picture& p) { return p.key == key || p.real_key == key; })) return true;
    auto real = canonical(target);
    if (!real) return false;
    std::string real_key = path_components(*real);
    return mark_where(named, [&](const Picture& p) { return p.real_key == real_key; });
  }

  template <class Match>
  bool mark_where(const std::vector<std::size_t>& named, Match&& match) {
    bool any = false;
    for (std::size_t i : named) {
      if (!match(pictures_[i])) continue;
      pictures_[i].use = Use::Sure;
      any = true;
    }
    return any;
  }

  std::optional<std::string> canonical(const fs::path& target) {
    fs::path parent = target.parent_path();
    // real_parents_ caches each parent's real path, failures included, so a folder is resolved
    // once however often it is mentioned.
    auto it = real_parents_.find(parent.native());
    if (it == real_parents_.end()) it = real_parents_.emplace(parent.native(), real_path(parent)).first;
    if (!it->second) return std::nullopt;
    struct stat st {};
    // A link at the name itself is resolved whole. Otherwise the name is joined to the parent's
    // real path, which needs no file at the target.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return real_path(target);
    return *it->second + "/" + target.filename().native();
  }

  fs::path root_;
  FolderMarks unknown_, doubtful_;
  std::vector<fs::path> documents_, folders_;
  std::set<fs::path> seen_;
  std::vector<Picture> pictures_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
  // Distinct byte lengths of folded picture names, the only substring lengths find_mentions tries.
  std::set<std::size_t> lengths_;
  std::unordered_set<std::string> scanned_;
  std::unordered_map<std::string, std::optional<std::string>> real_parents_;
};

}  // namespace

UnusedImages unused_images(const std::string& root) {
  UnusedImages out;
  // A root that is not an existing folder gives an empty list and no failure.
  if (!is_existing_folder(root)) return out;
  UnusedScan scan{fs::path(root)};
  // A walk that stops early yields only the failure text, never a partial list.
  if (!walk_markdown_files(root, [&](const std::string& doc) { scan.add_document(doc); })) {
    out.failure = kWalkCut;
    return out;
  }
  // Pictures must be indexed before documents are read, and unused reads the marks both steps set.
  scan.list_pictures();
  scan.read_documents();
  out.images = scan.unused();
  return out;
}

}  // namespace penlume
