/*
 * Packs a body into a lane message and reads it back: up to kMostInline bytes travel inline in the
 * message, anything larger as one sealed memory file descriptor, and the receiver checks that at
 * most one descriptor came and that it is sealed.
 */
#include "shell/lane_body.h"

#include <unistd.h>

#include <cstring>

#include "platform/sealed_bytes.h"

namespace penlume::shell {

bool pack_body(const void* data, std::size_t size, GVariant** inline_part, GUnixFDList** fds) {
  *fds = nullptr;
  // 65536 bytes go inline; 65537 go in a file.
  if (size <= kMostInline) {
    *inline_part = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, size ? data : "", size, 1);
    return true;
  }
  int fd = sealed_copy(data, size);
  if (fd < 0) return false;
  *fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  *inline_part = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  return true;
}

bool PackedBody::read_into(void* out) const {
  if (fd < 0) {
    if (size) std::memcpy(out, inline_data, size);
    return true;
  }
  return read_whole(fd, out, size);
}

std::optional<PackedBody> unpack_body(GVariant* inline_part, GUnixFDList* fds) {
  PackedBody body;
  int count = fds ? g_unix_fd_list_get_length(fds) : 0;
  if (count > 1) return std::nullopt;
  if (count == 0) {
    gsize n = 0;
    body.inline_data = g_variant_get_fixed_array(inline_part, &n, 1);
    body.size = n;
    return body;
  }
  body.fd = g_unix_fd_list_get(fds, 0, nullptr);
  std::optional<std::size_t> size = body.fd < 0 ? std::nullopt : sealed_size(body.fd);
  if (!size) {
    // The list hands out a duplicate that is the receiver's to close, so a rejected one is closed
    // here.
    if (body.fd >= 0) ::close(body.fd);
    return std::nullopt;
  }
  body.size = *size;
  return body;
}

}  // namespace penlume::shell
