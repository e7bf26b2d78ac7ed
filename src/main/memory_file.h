#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace penlume {

// Bytes held in an anonymous memory file rather than on the heap: a large reply written there as
// it arrives crosses to the page as the file itself, with no copy of it made at the end. The file
// allows sealing, which is the receiver's proof that it will not change under its reading.
class MemoryFile {
 public:
  // Throws std::system_error when no file can be made.
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Adds the bytes at the end; false, errno kept, when they could not all be added.
  bool append(std::string_view bytes);
  // Adds at most `count` bytes read from the open file `from`, copied in the kernel: how many
  // (0 at its end), or -1 with errno kept.
  long append_from(int from, std::size_t count);
  int fd() const { return fd_; }
  std::size_t size() const { return size_; }
  // The whole content, for a reader that cannot take the file. Throws std::system_error.
  std::string read_all() const;

 private:
  int fd_;
  std::size_t size_ = 0;
};

}  // namespace penlume
