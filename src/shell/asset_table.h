#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace penlume::shell {

// The page files linked into the binary, Brotli-compressed; see tools/pack-assets.mjs.
class AssetTable {
 public:
  static AssetTable embedded();
  explicit AssetTable(std::string_view blob);

  // The decompressed bytes of "/renderer/index.html" and the like.
  std::optional<std::string> read(const std::string& path) const;
  bool contains(const std::string& path) const { return index_.count(path) != 0; }
  std::size_t size() const { return index_.size(); }

 private:
  struct Entry {
    std::uint64_t offset;
    std::uint32_t packed, raw;
  };
  std::string_view data_;
  std::unordered_map<std::string, Entry> index_;
};

// The injected page library, as linked into the binary.
const char* shell_page_library();

}  // namespace penlume::shell
