#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/beneath_root.h"
#include "fileio/file_below.h"
#include "fileio/sha256.h"
#include "fileio/write_atomic.h"
#include "main/json.h"

namespace penlume::net {

// A request body read from a local file as libcurl asks for it, hashed as it goes; the page never
// holds its bytes. A read that fails or finds the file shorter than at the start stops the send.
class FileBody {
 public:
  explicit FileBody(ReadableFile file) : file_(std::move(file)) {}
  // The body of a PUT, POST or any other method on this handle, from its first byte.
  void attach(CURL* easy, const std::string& method);
  // {sha256, size} of the bytes sent in the last attempt.
  json sent();
  int read_error() const { return read_error_; }
  bool cut_short() const { return cut_short_; }

 private:
  static std::size_t on_read(char* buffer, std::size_t size, std::size_t n, void* self);
  static int on_seek(void* self, curl_off_t offset, int origin);
  void restart();
  ReadableFile file_;
  std::uint64_t offset_ = 0;
  Sha256 hash_;
  int read_error_ = 0;
  bool cut_short_ = false;
};

// What the local path held when the page looked: nothing, a file of that size and time, or
// unknown (no check).
struct ExpectedFile {
  bool checked = false;
  bool absent = false;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
};

// An answer body streamed into a temporary beside the local path and put in place only once the
// whole body has arrived and the path still holds what the page saw there.
class FileAnswer {
 public:
  FileAnswer(std::string path, std::string root, ExpectedFile expected)
      : path_(std::move(path)), root_(std::move(root)), expected_(expected) {}
  // Makes the folders and the temporary; false, with the error kept, when they cannot be made.
  bool begin();
  // False, with the error kept, when the piece cannot be written.
  bool write(std::string_view piece);
  std::uint64_t size() const { return size_; }
  int write_error() const { return write_error_; }
  // The file put in place: {mtime, sha256, size}; or {refused: "changed" | "taken"} when something
  // else stands there now, the path left as it is. Throws std::system_error.
  json finish();

 private:
  std::string path_;
  std::string root_;
  ExpectedFile expected_;
  std::optional<BeneathRoot> at_;
  std::unique_ptr<AtomicWriter> writer_;  // after at_: dropped while its folder is still open
  Sha256 hash_;
  std::uint64_t size_ = 0;
  int write_error_ = 0;
};

}  // namespace penlume::net
