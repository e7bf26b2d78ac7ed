#include "fileio/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace penlume {

void back_with_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (size < 4 * kHuge) return;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void fault_in_ahead(void* data, std::size_t size) {
  constexpr std::uintptr_t kPage = 4096;
  if (size < 4 * kPage) return;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void back_with_huge_pages(std::string& bytes) { back_with_huge_pages(bytes.data(), bytes.capacity()); }

}  // namespace penlume
