/*
 * Turns reference text from a document into a filesystem path, builds the key that compares two
 * paths, and recognises image names. resolve_reference sorts a reference by its scheme, checked in
 * a set order. Data and web URLs give nothing, while asset URLs and file URLs are percent-decoded
 * into paths. Anything else is a path: its query is cut off, and if relative it is joined to the
 * base. path_components folds a path into one lower-cased, "/"-separated text, so that references
 * can be compared.
 */
#include "workspace/image_refs.h"

#include "main/ascii_fold.h"
#include "main/paths.h"
#include "platform/utf8.h"
#include "workspace/unicode_text.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// Matched with ASCII letter case folded, before the http and https checks, which would otherwise
// take these URLs.
constexpr std::string_view kAssetPrefixes[] = {"asset://localhost/", "http://asset.localhost/",
                                                "https://asset.localhost/"};

// Decoded bytes that are not UTF-8 become U+FFFD; a decoded NUL makes the reference name nothing.
std::optional<fs::path> decoded_path(std::string_view text) {
  std::string p = utf8_lossy(percent_decode(text));
  if (has_nul(p)) return std::nullopt;
  return fs::path(std::move(p));
}

// Everything from the first "?" or "#" is dropped.
std::string_view before_query(std::string_view text) { return text.substr(0, text.find_first_of("?#")); }

// file:///abs and file://localhost/abs; a URL naming another host is no file of this machine.
std::optional<fs::path> file_url_path(std::string_view url) {
  std::string_view rest = before_query(url.substr(5));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && starts_with_ascii_folded(host, "localhost"))) return std::nullopt;
    // A URL that ends at its host names the root.
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  std::string path = rest.substr(0, 1) == "/" ? std::string(rest) : "/" + std::string(rest);
  return decoded_path(path);
}

}  // namespace

std::optional<fs::path> resolve_reference(std::string_view reference, const fs::path& base) {
  if (starts_with_ascii_folded(reference, "data:")) return std::nullopt;
  for (std::string_view prefix : kAssetPrefixes) {
    // The rest of an asset URL is decoded whole, query marks included, and is not joined to the
    // base.
    if (starts_with_ascii_folded(reference, prefix)) return decoded_path(reference.substr(prefix.size()));
  }
  if (starts_with_ascii_folded(reference, "http:") || starts_with_ascii_folded(reference, "https:")) return std::nullopt;
  if (starts_with_ascii_folded(reference, "file:")) return file_url_path(reference);
  auto path = decoded_path(before_query(reference));
  if (!path || path->is_absolute()) return path;
  return base / *path;
}

// Traced: "/a/./b/../c" gives "/a/c"; "../x/.." gives ".."; "/../a" gives "/a", since ".." above
// the root is dropped while leading ".." steps of a relative path are kept.
std::string path_components(const fs::path& path) {
  std::vector<std::string> parts;
  bool rooted = false;
  for (const fs::path& c : path) {
    const std::string& n = c.native();
    if (n == "/") rooted = true;
    else if (n == "." || n.empty()) continue;
    else if (n == ".." && !parts.empty() && parts.back() != "..") parts.pop_back();
    else if (n == ".." && rooted) continue;
    else parts.push_back(path_text(c));
  }
  std::string key = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) key += '/';
    key += parts[i];
  }
  // Backslashes inside components become "/" too, so "a\b" and "a/b" compare equal.
  for (char& ch : key) {
    if (ch == '\\') ch = '/';
  }
  return lower_full(key);
}

// Only the ending is compared, so a bare ".png" also counts.
bool is_image_name(std::string_view name) {
  static constexpr std::string_view kEndings[] = {".png", ".jpg", ".jpeg", ".gif", ".webp",
                                                  ".svg", ".bmp", ".avif", ".ico"};
  for (std::string_view e : kEndings) {
    if (name.size() >= e.size() && starts_with_ascii_folded(name.substr(name.size() - e.size()), e)) return true;
  }
  return false;
}

}  // namespace penlume
