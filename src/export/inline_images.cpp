/*
 * Turns the local pictures of <img> tags into base64 data URLs. local_pictures finds each quoted
 * src with RE2, drops data and web sources (and bare ones when there is no document folder),
 * resolves the rest, and keeps regular files with a known image extension of at most 64 MiB.
 * inline_images then sizes its output once, copies the markup between pictures and streams each
 * file through base64 in pieces. A picture whose read fails leaves its source as it was.
 */
#include "export/inline_images.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "export/base64.h"
#include "fileio/file_bytes.h"
#include "fileio/huge_pages.h"
#include "main/ascii_fold.h"
#include "workspace/image_refs.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// Larger pictures stay links: an export must not grow without bound.
constexpr std::uint64_t kMostInlined = 64ull << 20;
// Small enough to stay in the cache between the read and the encoding.
constexpr std::size_t kPiece = 3 * 16384;

// A case-insensitive search by ASCII folding; the needle is given in lower case.
bool contains_lower(std::string_view text, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (starts_with_ascii_folded(text.substr(i), needle)) return true;
  }
  return false;
}

// Whether the source is a local file worth resolving at all.
bool wants_inlining(std::string_view src, bool has_base) {
  if (starts_with_ascii_folded(src, "data:")) return false;
  if (contains_lower(src, "asset.localhost/") || starts_with_ascii_folded(src, "asset://")) return true;
  if (starts_with_ascii_folded(src, "http:") || starts_with_ascii_folded(src, "https:")) return false;
  if (starts_with_ascii_folded(src, "file:")) return true;
  return has_base;
}

std::string unescape_amp(std::string_view src) {
  std::string out;
  out.reserve(src.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    out += src[i];
    // Only "&amp;" is decoded: its '&' is kept and "amp;" skipped, so "a&amp;b" becomes "a&b".
    if (src.compare(i, 5, "&amp;") == 0) i += 4;
  }
  return out;
}

std::optional<LocalPicture> picture_at(std::size_t begin, std::size_t end, std::string_view src,
                                       const std::optional<fs::path>& base) {
  if (!wants_inlining(src, base.has_value())) return std::nullopt;
  // Without a document folder, file and asset sources still resolve, against an empty base.
  auto file = resolve_reference(unescape_amp(src), base.value_or(fs::path()));
  if (!file) return std::nullopt;
  auto type = inline_image_type(file->filename().native());
  struct stat st {};
  // stat follows links; the size it gives is checked against the limit and sizes the output.
  if (!type || ::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kMostInlined)
    return std::nullopt;
  return LocalPicture{begin, end, std::move(*file), *type, static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

std::optional<std::string_view> inline_image_type(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".png", "image/png"},  {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},   {".gif", "image/gif"},
      {".svg", "image/svg+xml"}, {".bmp", "image/bmp"}, {".ico", "image/x-icon"}, {".webp", "image/webp"},
      {".avif", "image/avif"},
  };
  for (const auto& [ending, type] : kTypes) {
    // The name must be longer than the ending, so a bare ".png" has no type.
    if (name.size() > ending.size() && starts_with_ascii_folded(name.substr(name.size() - ending.size()), ending))
      return type;
  }
  return std::nullopt;
}

std::vector<LocalPicture> local_pictures(std::string_view html, const std::optional<std::string>& doc_path) {
  // Group 1 runs up to "src=", and group 2 or 3 is the double- or single-quoted source. The white
  // space required before src keeps attributes such as data-src out, and unquoted sources are not
  // matched.
  static const RE2 pattern(R"re((<img\b[^>]*?\ssrc=)(?:"([^"]+)"|'([^']+)'))re");
  std::optional<fs::path> base;
  if (doc_path) {
    fs::path parent = fs::path(*doc_path).parent_path();
    if (!parent.empty()) base = parent;
  }
  std::vector<LocalPicture> pictures;
  re2::StringPiece input(html.data(), html.size());
  re2::StringPiece groups[4];
  std::size_t pos = 0;
  while (pos <= html.size() && pattern.Match(input, pos, html.size(), RE2::UNANCHORED, groups, 4)) {
    // begin plus group 1's size lands on the opening quote and end just past the closing one, so
    // the whole quoted source is what gets replaced.
    std::size_t begin = static_cast<std::size_t>(groups[0].data() - html.data());
    std::size_t end = begin + groups[0].size();
    // The group that did not take part has a null data pointer.
    const re2::StringPiece& src = groups[2].data() ? groups[2] : groups[3];
    auto picture = picture_at(begin + groups[1].size(), end, std::string_view(src.data(), src.size()), base);
    if (picture) pictures.push_back(std::move(*picture));
    pos = end > begin ? end : end + 1;
  }
  return pictures;
}

std::string inline_images(std::string_view html, const std::optional<std::string>& doc_path) {
  // First the pictures and their sizes, so the output is sized once.
  std::vector<LocalPicture> pictures = local_pictures(html, doc_path);
  std::size_t out_size = html.size();
  // Each picture adds its type, its encoded size and the 15 characters of the quotes, "data:" and
  // ";base64,". Its old source stays counted, so this is an upper bound.
  for (const LocalPicture& p : pictures)
    out_size += std::string_view("\"data:;base64,\"").size() + p.type.size() + base64_size(p.size);
  std::string out;
  out.reserve(out_size);
  back_with_huge_pages(out);
  std::size_t copied = 0;
  for (const LocalPicture& p : pictures) {
    std::size_t mark = out.size();
    out.append(html.substr(copied, p.begin - copied));
    out.append("\"data:").append(p.type).append(";base64,");
    try {
      // Pieces of a multiple of three bytes encode without padding between them.
      read_regular_pieces(p.file, kMostInlined, kPiece, [&](std::string_view piece) {
        std::size_t at = out.size();
        out.resize(at + base64_size(piece.size()));
        base64_encode(piece, out.data() + at);
      });
    } catch (const std::exception&) {
      // Dropping the copied markup and header while copied stays put lets the next copy carry the
      // original source through unchanged.
      out.resize(mark);  // stays as it was
      continue;
    }
    out.push_back('"');
    copied = p.end;
  }
  out.append(html.substr(copied));
  return out;
}

}  // namespace penlume
