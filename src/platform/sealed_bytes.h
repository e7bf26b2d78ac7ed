#pragma once
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace penlume {

// Bytes handed between the two processes as a sealed memory file: one descriptor crosses,
// not the bytes, and a sealed file cannot shrink under the reader's mapping.

// A new memory file holding `bytes`, sealed against any change; -1 when one cannot be made.
int sealed_copy(const void* bytes, std::size_t size);

// The same made in steps: a new empty file (-1 when none can be made), bytes added at its end,
// then the seals. Each step false when it failed; the file is the caller's to close.
int new_sealable();
bool append_all(int fd, const void* bytes, std::size_t size);
bool seal(int fd);

// The size of a memory file sealed as `sealed_copy` seals it, and the reading of it whole
// into `out`: what a reader needs that fills a buffer of its own.
std::optional<std::size_t> sealed_size(int fd);
bool read_whole(int fd, void* out, std::size_t size);
// Exactly `size` bytes of any file from offset `from`; false on an error or an early end.
bool read_at(int fd, void* out, std::size_t size, off_t from);

// Bytes on their way into a file: their view, and when they are a sealed memory file's whole
// content, that file too. The kernel then copies from file to file, and this process never
// touches their pages, each first touch of which is a fault of its own.
struct SourceBytes {
  SourceBytes(std::string_view v, int f = -1) : view(v), file(f) {}
  SourceBytes(const std::string& s) : view(s) {}
  SourceBytes(const char* s) : view(s) {}
  std::string_view view;
  int file = -1;
};

}  // namespace penlume
