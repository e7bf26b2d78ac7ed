/*
 * Hex SHA-1 of a byte string, computed with GLib's GChecksum.
 */
#include "platform/sha1.h"

#include <glib.h>

namespace penlume {

std::string sha1_hex(std::string_view bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  // The string belongs to the checksum, so it is copied before the checksum is freed.
  std::string hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return hex;
}

}  // namespace penlume
