/*
 * Builds the reference a document uses for a picture file. It is a "/"-separated path relative to
 * the document's folder when one can be formed, and otherwise a file URL with each segment
 * percent-encoded. relative_form compares the two paths component by component. file_url only
 * encodes absolute paths and returns a relative one as its text.
 */
#include "export/relative_path.h"

#include <optional>
#include <vector>

#include "main/paths.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// The bytes a URL path segment keeps as they are.
bool plain_in_segment(unsigned char c) {
  // Control bytes, space, DEL and every byte from 0x80 up are encoded, so UTF-8 names become %XX
  // sequences.
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
    case '/': case '%': case '\\':
      return false;
    default:
      return true;
  }
}

std::string encode_segment(const std::string& segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if (plain_in_segment(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      // Each byte becomes two uppercase hex digits, so a space becomes %20.
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<fs::path> components(const fs::path& p) { return {p.begin(), p.end()}; }

std::optional<fs::path> relative_form(const fs::path& base, const fs::path& image) {
  // An absolute picture path under a relative base is returned as is. A relative picture path
  // under an absolute base gives no form at all.
  if (base.is_absolute() != image.is_absolute()) {
    if (image.is_absolute()) return image;
    return std::nullopt;
  }
  std::vector<fs::path> b = components(base), i = components(image);
  fs::path out;
  bool appended = false;
  auto append_rest = [&](std::size_t from) {
    for (std::size_t k = from; k < i.size(); ++k) out /= i[k];
  };
  for (std::size_t k = 0;; ++k) {
    bool base_done = k >= b.size(), image_done = k >= i.size();
    if (base_done && image_done) return out;
    if (base_done) {
      append_rest(k);
      return out;
    }
    // The picture lies above the base, so one ".." is added for each remaining base component.
    // Base /home/u/docs with picture /home/u gives "..".
    if (image_done) {
      out /= "..";
      appended = true;
      continue;
    }
    // A shared leading component is skipped only until something has been appended.
    if (!appended && b[k] == i[k]) continue;
    // A "." in the base stands for the current folder, so the picture's component is taken as is.
    // Base "." with picture a/b gives a/b.
    if (b[k] == ".") {
      out /= i[k];
      appended = true;
      continue;
    }
    // A ".." in the base cannot be undone by name, so no relative form is given.
    if (b[k] == "..") return std::nullopt;
    // One ".." for each base component left, then the rest of the picture path. Base /home/u/docs
    // with picture /home/u/pics/x.png gives ../pics/x.png.
    for (std::size_t r = k; r < b.size(); ++r) out /= "..";
    append_rest(k);
    return out;
  }
}

}  // namespace

std::string file_url(const fs::path& path) {
  if (!path.is_absolute()) return path_text(path);
  std::string url = "file://";
  for (const fs::path& c : path.relative_path()) {
    url += '/';
    url += encode_segment(c.native());
  }
  if (url == "file://") url += "/";
  return url;
}

std::string relative_path(const std::string& doc_path, const fs::path& image) {
  if (doc_path.empty()) return file_url(image);
  fs::path doc(doc_path);
  // A document path with no folder part is taken to lie in the current folder.
  fs::path base = doc.has_parent_path() ? doc.parent_path() : fs::path(".");
  auto rel = relative_form(base, image);
  // Only "/" separates names on Linux: a backslash is part of a name and stays.
  if (!rel || rel->is_absolute()) return file_url(image);
  return path_text(*rel);
}

}  // namespace penlume
