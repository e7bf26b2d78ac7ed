#pragma once
#include <gio/gunixfdlist.h>
#include <glib.h>

#include <cstddef>
#include <optional>

namespace penlume::shell {

// A body as it crosses the lane: small ones inline in the message, larger ones as a sealed
// memory file, whose one descriptor crosses at once whatever the size.
inline constexpr std::size_t kMostInline = 64 << 10;

// The message's parts for `size` bytes at `data`: the inline bytes (a floating "ay", empty
// when the file holds them) and the descriptor list, or null. False when no file could be made.
bool pack_body(const void* data, std::size_t size, GVariant** inline_part, GUnixFDList** fds);

// The body a message carries, read as it stands: its size and where it is.
struct PackedBody {
  const void* inline_data = nullptr;
  std::size_t size = 0;
  int fd = -1;  // owned by the holder; -1 when inline

  // Copies the whole body into `out` (of `size` bytes).
  bool read_into(void* out) const;
};
// Nothing when the parts are not one body: more than one descriptor, or one that is not a
// sealed memory file.
std::optional<PackedBody> unpack_body(GVariant* inline_part, GUnixFDList* fds);

}  // namespace penlume::shell
