#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "fileio/beneath_root.h"

namespace penlume {

// A regular file open for reading; owns its descriptor.
class ReadableFile {
 public:
  ReadableFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  ReadableFile& operator=(ReadableFile&&) = delete;
  ~ReadableFile();
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

// `path` opened for reading without blocking on a FIFO. With a `root`, the path must lie below it
// and is reached without following any link below it, the file itself included; without one, the
// path is taken as given. Anything but a regular file is refused. Throws std::system_error.
ReadableFile open_readable(const std::string& path, const std::string& root);

// The folder a file `path` is written into and its name there: below `root` the folders are made
// and walked without following a link; without a root the path's own folder is made when missing.
// Throws std::system_error (EINVAL for a path not below `root`).
BeneathRoot folder_for_writing(const std::string& path, const std::string& root);

// Milliseconds since 1970 of a stat's modification time, 0 before it.
std::uint64_t stat_mtime_ms(const struct stat& st);

}  // namespace penlume
