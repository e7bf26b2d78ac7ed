#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "main/memory_file.h"
#include "platform/sealed_bytes.h"
#include "shell/mapped_body.h"

namespace penlume::shell {
namespace {

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return s;
}

// What a reader of the file sees, mapped as the program maps a body; nothing when refused.
std::optional<std::string> mapped(int fd) {
  auto body = map_sealed(fd);
  if (!body) return std::nullopt;
  return std::string(body->view());
}

TEST(SealedBytes, WhatIsSealedIsReadBackExactly) {
  // Empty, one byte, a page and a byte past it, and past the size where huge pages are asked for.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, std::size_t{9} << 20}) {
    std::string bytes = pattern(size);
    int fd = sealed_copy(bytes.data(), bytes.size());
    ASSERT_GE(fd, 0) << size;
    auto body = map_sealed(fd);
    ASSERT_TRUE(body) << size;
    ::close(fd);
    fd = -1;
    // The mapping outlives the descriptor, as a call's body outlives its message, and so does
    // the body's own descriptor, from which writers copy.
    EXPECT_TRUE(body->view() == bytes) << size;
    if (size > 0) {
      std::string copied(size, '\x7f');
      ASSERT_GE(body->source().file, 0) << size;
      EXPECT_TRUE(read_whole(body->source().file, copied.data(), copied.size())) << size;
      EXPECT_TRUE(copied == bytes) << size;
    }
    fd = sealed_copy(bytes.data(), bytes.size());
    std::string filled(size, '\x7f');
    ASSERT_EQ(sealed_size(fd), size);
    EXPECT_TRUE(read_whole(fd, filled.data(), filled.size()));
    EXPECT_TRUE(filled == bytes) << size;
    ::close(fd);
  }
}

// A large reply is written into a memory file as it arrives and sealed only when it is sent: the
// file must take the seals a reader asks for, and then take nothing more.
TEST(SealedBytes, AReplyWrittenIntoAMemoryFileIsReadBackOnceSealed) {
  for (std::size_t size : {std::size_t{1}, std::size_t{70000}, std::size_t{3} << 20}) {
    std::string bytes = pattern(size);
    MemoryFile file;
    for (std::size_t at = 0; at < size; at += 65536) ASSERT_TRUE(file.append(std::string_view(bytes).substr(at, 65536)));
    EXPECT_EQ(file.size(), size);
    EXPECT_FALSE(sealed_size(file.fd())) << "not yet sealed";
    ASSERT_TRUE(seal(file.fd())) << size;
    ASSERT_EQ(sealed_size(file.fd()), size);
    std::string filled(size, '\x7f');
    EXPECT_TRUE(read_whole(file.fd(), filled.data(), filled.size()));
    EXPECT_TRUE(filled == bytes) << size;
    EXPECT_TRUE(file.read_all() == bytes) << size;
    EXPECT_FALSE(file.append("x")) << "a sealed file takes no more";
  }
}

// Bytes copied in from a file and bytes written land one after the other, in order.
TEST(SealedBytes, AMemoryFileTakesWrittenAndCopiedBytesInTurn) {
  std::string middle = pattern(200000);
  char name[] = "/tmp/penlume-memory-file-XXXXXX";
  int from = ::mkstemp(name);
  ASSERT_GE(from, 0);
  ::unlink(name);
  ASSERT_EQ(::write(from, middle.data(), middle.size()), static_cast<ssize_t>(middle.size()));
  ASSERT_EQ(::lseek(from, 0, SEEK_SET), 0);
  MemoryFile file;
  ASSERT_TRUE(file.append("head"));
  std::size_t copied = 0;
  while (long n = file.append_from(from, middle.size())) {
    ASSERT_GT(n, 0);
    copied += static_cast<std::size_t>(n);
  }
  ::close(from);
  ASSERT_TRUE(file.append("tail"));
  EXPECT_EQ(copied, middle.size());
  EXPECT_EQ(file.size(), middle.size() + 8);
  EXPECT_TRUE(file.read_all() == "head" + middle + "tail");
}

TEST(SealedBytes, AFileTheSenderCouldStillChangeIsRefused) {
  std::string bytes = pattern(10000);
  struct Case {
    const char* what;
    int seals;  // -1: a file that allows no seals at all
  } cases[] = {
      {"no seals", 0},
      {"may still shrink", F_SEAL_GROW | F_SEAL_WRITE},
      {"may still be written", F_SEAL_SHRINK | F_SEAL_GROW},
      {"may still grow", F_SEAL_SHRINK | F_SEAL_WRITE},
      {"sealing not allowed", -1},
  };
  for (const Case& c : cases) {
    int fd = ::memfd_create("t", MFD_CLOEXEC | (c.seals < 0 ? 0 : MFD_ALLOW_SEALING));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (c.seals > 0) {
      ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, c.seals), 0) << c.what;
    }
    EXPECT_FALSE(mapped(fd)) << c.what;
    EXPECT_FALSE(sealed_size(fd)) << c.what;
    ::close(fd);
  }
}

TEST(SealedBytes, ASealedCopyCannotBeChangedByItsReader) {
  std::string bytes = pattern(5000);
  int fd = sealed_copy(bytes.data(), bytes.size());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, 10), -1);
  EXPECT_EQ(::pwrite(fd, "x", 1, 0), -1);
  EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, 0), -1) << "the seals themselves are sealed";
  EXPECT_EQ(mapped(fd), bytes);
  ::close(fd);
}

}  // namespace
}  // namespace penlume::shell
