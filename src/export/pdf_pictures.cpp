#include "export/pdf_pictures.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "export/inline_images.h"
#include "fileio/file_bytes.h"
#include "main/paths.h"

namespace penlume {
namespace {

// The native path is percent-encoded and placed after a fixed host, so one file always maps to the
// same address.
std::string asset_address(const std::filesystem::path& file) { return "asset://localhost/" + percent_encode(file.native()); }

// The first file seen with each content. Only files whose size another shares are read.
class SameBytes {
 public:
  explicit SameBytes(const std::vector<LocalPicture>& pictures) {
    for (const LocalPicture& p : pictures) ++sizes_[p.size];
  }

  const std::filesystem::path& first_with_bytes_of(const LocalPicture& p) {
    // A size no other picture has cannot match any other file, so such a file is never read. Its
    // own path is its address.
    if (sizes_[p.size] < 2) return p.file;
    std::string bytes = read_regular_file(p.file, p.size);
    // Equal hashes do not prove equal bytes, so each hash bucket keeps every distinct content with
    // its first file and compares bytes in full.
    auto& seen = by_hash_[std::hash<std::string>{}(bytes)];
    for (const auto& [file, known] : seen)
      if (known == bytes) return file;
    seen.emplace_back(p.file, std::move(bytes));
    // The returned path is the first file stored with these bytes. It is used before the next call
    // adds to the bucket.
    return seen.back().first;
  }

 private:
  std::map<std::uint64_t, int> sizes_;
  std::map<std::size_t, std::vector<std::pair<std::filesystem::path, std::string>>> by_hash_;
};

}  // namespace

std::string pictures_by_address(std::string_view html, const std::optional<std::string>& doc_path) {
  std::vector<LocalPicture> pictures = local_pictures(html, doc_path);
  SameBytes same(pictures);
  std::string out;
  out.reserve(html.size());
  std::size_t copied = 0;
  for (const LocalPicture& p : pictures) {
    std::string address;
    try {
      address = asset_address(same.first_with_bytes_of(p));
    } catch (const std::exception&) {
      continue;  // stays as it was
    }
    // The span from begin to end is replaced by the address in double quotes, so the span covers
    // the quoted value as a whole.
    out.append(html.substr(copied, p.begin - copied)).append("\"").append(address).append("\"");
    copied = p.end;
  }
  // Whatever follows the last replaced picture, or the whole HTML if none was replaced, is copied
  // unchanged.
  out.append(html.substr(copied));
  return out;
}

}  // namespace penlume
