#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/sealed_bytes.h"
#include "shell/web_process/unwritten_pages.h"

namespace penlume::shell {
namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// A sealed file of three pages and a byte, mapped privately and its page tables filled, as the
// web process maps an answer.
struct MappedFile {
  MappedFile() {
    std::string bytes(size, 'x');
    fd = sealed_copy(bytes.data(), bytes.size());
    void* at = fd < 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    data = at == MAP_FAILED ? nullptr : static_cast<char*>(at);
    if (data) ::madvise(data, size, MADV_POPULATE_READ);
  }
  ~MappedFile() {
    if (data) ::munmap(data, size);
    if (fd >= 0) ::close(fd);
  }
  std::size_t size = 3 * kPage + 1;
  int fd = -1;
  char* data = nullptr;
};

TEST(UnwrittenPages, PagesOnlyReadAreTheFiles) {
  MappedFile file;
  ASSERT_TRUE(file.data);
  volatile char sum = 0;
  for (std::size_t i = 0; i < file.size; i += 512) sum = sum + file.data[i];
  EXPECT_TRUE(pages_unwritten(file.data, file.size));
  EXPECT_TRUE(pages_unwritten(file.data + file.size - 1, 1)) << "the last byte's page alone";
}

TEST(UnwrittenPages, AWriteIsSeenInEveryRangeThatHoldsItsPage) {
  struct Case {
    std::size_t at;
    const char* where;
  };
  for (Case c : {Case{0, "first byte"}, Case{2 * kPage - 1, "end of the second page"}, Case{3 * kPage, "last byte"}}) {
    MappedFile file;
    ASSERT_TRUE(file.data);
    // The same byte again: the page is still the process's own copy.
    file.data[c.at] = 'x';
    EXPECT_FALSE(pages_unwritten(file.data, file.size)) << c.where;
    EXPECT_FALSE(pages_unwritten(file.data + c.at, 1)) << c.where;
    std::size_t other = c.at < kPage ? 2 * kPage : 0;
    EXPECT_TRUE(pages_unwritten(file.data + other, kPage)) << c.where << ": a page not written";
  }
}

TEST(UnwrittenPages, TheProcesssOwnMemoryIsNoFiles) {
  void* at = ::mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(at, MAP_FAILED);
  static_cast<char*>(at)[kPage] = 1;
  EXPECT_FALSE(pages_unwritten(at, 2 * kPage));
  ::munmap(at, 2 * kPage);
}

}  // namespace
}  // namespace penlume::shell
