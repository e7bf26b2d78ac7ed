#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace penlume::shell {

// Bytes handed between the two processes as a sealed memory file: one descriptor crosses,
// not the bytes, and a sealed file cannot shrink under the reader's mapping.

// A new memory file holding `bytes`, sealed against any change; -1 when one cannot be made.
int sealed_copy(const void* bytes, std::size_t size);

// The size of a memory file sealed as `sealed_copy` seals it, and the reading of it whole
// into `out`: what a reader needs that fills a buffer of its own.
std::optional<std::size_t> sealed_size(int fd);
bool read_whole(int fd, void* out, std::size_t size);

}  // namespace penlume::shell
