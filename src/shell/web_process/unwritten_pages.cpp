#include "shell/web_process/unwritten_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/sealed_bytes.h"

namespace penlume::shell {
namespace {

// One 64-bit entry per page: present, swapped, and "a file's page (or shared)".
constexpr std::uint64_t kPresent = 1ull << 63;
constexpr std::uint64_t kSwapped = 1ull << 62;
constexpr std::uint64_t kFilePage = 1ull << 61;

// A page of the process's own is present without being the file's, or was swapped out; a page
// not present at all reads as the file.
bool written(std::uint64_t entry) { return (entry & kSwapped) || ((entry & kPresent) && !(entry & kFilePage)); }

}  // namespace

bool pages_unwritten(const void* at, std::size_t size) {
  if (size == 0) return true;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(at);
  std::uintptr_t first = begin / page, end = (begin + size - 1) / page + 1;
  int map = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (map < 0) return false;
  constexpr std::size_t kBatch = 4096;
  std::uint64_t entries[kBatch];
  bool unwritten = true;
  for (std::uintptr_t i = first; unwritten && i < end;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uintptr_t>(kBatch, end - i));
    if (!read_at(map, entries, n * sizeof entries[0], static_cast<off_t>(i * sizeof entries[0]))) {
      unwritten = false;
      break;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (written(entries[k])) {
        unwritten = false;
        break;
      }
    }
    i += n;
  }
  ::close(map);
  return unwritten;
}

}  // namespace penlume::shell
