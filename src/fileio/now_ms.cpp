/*
 * Reads the wall clock in milliseconds and clamps readings before the epoch to 0 instead of
 * letting them wrap.
 */
#include "fileio/now_ms.h"

#include <chrono>

namespace penlume {

std::uint64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace penlume
