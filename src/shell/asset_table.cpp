/*
 * Parses and reads the asset blob linked into the binary. The blob starts with the four bytes
 * "PLA1" and a 32-bit entry count. Each entry holds a length-prefixed path, an offset, a
 * compressed size and a raw size. Everything after the index is the data region that offsets count
 * from. The constructor checks every entry against that region, so read only looks up the path and
 * Brotli-decompresses into a buffer of the raw size.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <cstring>
#include <stdexcept>

extern "C" const char penlume_asset_blob[];
extern "C" const char penlume_asset_blob_end[];
extern "C" const char penlume_shell_js[];

namespace penlume::shell {
namespace {

// Reads a fixed-size integer in host byte order through memcpy, so an unaligned position is fine.
// A short input throws instead of reading past the end.
template <class T>
T take(std::string_view& s) {
  if (s.size() < sizeof(T)) throw std::runtime_error("asset table is truncated");
  T v;
  std::memcpy(&v, s.data(), sizeof(T));
  s.remove_prefix(sizeof(T));
  return v;
}

}  // namespace

AssetTable AssetTable::embedded() {
  return AssetTable(std::string_view(penlume_asset_blob, penlume_asset_blob_end - penlume_asset_blob));
}

AssetTable::AssetTable(std::string_view blob) {
  if (blob.substr(0, 4) != "PLA1") throw std::runtime_error("asset table has no header");
  blob.remove_prefix(4);
  auto count = take<std::uint32_t>(blob);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto len = take<std::uint32_t>(blob);
    if (blob.size() < len) throw std::runtime_error("asset table is truncated");
    std::string path(blob.substr(0, len));
    blob.remove_prefix(len);
    Entry e{};
    e.offset = take<std::uint64_t>(blob);
    e.packed = take<std::uint32_t>(blob);
    e.raw = take<std::uint32_t>(blob);
    // For a repeated path, emplace keeps the first entry.
    index_.emplace(std::move(path), e);
  }
  data_ = blob;
  for (const auto& [path, e] : index_) {
    if (e.offset + e.packed > data_.size()) throw std::runtime_error("asset table entry out of range: " + path);
  }
}

std::optional<std::string> AssetTable::read(const std::string& path) const {
  auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  const Entry& e = it->second;
  std::string out(e.raw, '\0');
  std::size_t out_size = e.raw;
  // The output buffer is exactly `raw` bytes, so a stream that would expand further fails instead
  // of overrunning it.
  auto rc = BrotliDecoderDecompress(e.packed, reinterpret_cast<const uint8_t*>(data_.data() + e.offset),
                                    &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // A failed or short decompression gives nullopt, the same answer as an unknown path.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != e.raw) return std::nullopt;
  return out;
}

const char* shell_page_library() { return penlume_shell_js; }

}  // namespace penlume::shell
