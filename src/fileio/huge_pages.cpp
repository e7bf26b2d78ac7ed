#include "fileio/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace penlume {
namespace {

// Gives `advice` for the whole pages of `page` bytes inside a buffer of at least four of them.
void advise_inside(void* data, std::size_t size, std::uintptr_t page, int advice) {
  if (size < 4 * page) return;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void back_with_huge_pages(std::string& bytes) { advise_inside(bytes.data(), bytes.capacity(), 2u << 20, MADV_HUGEPAGE); }

// Each 4 KiB page's first touch from user space is a fault of its own, and on this kind of
// machine a slow one: 2 MiB pages take one fault each for 512 of them. The advice is withdrawn
// once they are made: the allocator keeps the span for smaller buffers later, which must not
// grow to 2 MiB pages each.
void fault_in_ahead(void* data, std::size_t size) {
  advise_inside(data, size, 2u << 20, MADV_HUGEPAGE);
  advise_inside(data, size, 4096, MADV_POPULATE_WRITE);
  advise_inside(data, size, 2u << 20, MADV_NOHUGEPAGE);
}

}  // namespace penlume
