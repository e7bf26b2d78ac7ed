#include "fileio/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace penlume {

void back_with_huge_pages(std::string& bytes) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (bytes.capacity() < 4 * kHuge) return;
  auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.capacity()) & ~(kHuge - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace penlume
