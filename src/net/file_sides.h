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

// Where a 200 answer's body goes instead of the page.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  // False, with the error kept, when the sink cannot take a body.
  virtual bool begin() = 0;
  // False, with the error kept, when the piece cannot be taken.
  virtual bool write(std::string_view piece) = 0;
  virtual std::uint64_t size() const = 0;
  virtual int write_error() const = 0;
  // What became of the body. Throws std::system_error.
  virtual json finish() = 0;
};

// The body only hashed: {sha256, size}; nothing is kept.
class DigestAnswer : public AnswerSink {
 public:
  bool begin() override { return true; }
  bool write(std::string_view piece) override;
  std::uint64_t size() const override { return size_; }
  int write_error() const override { return 0; }
  json finish() override;

 private:
  Sha256 hash_;
  std::uint64_t size_ = 0;
};

// An answer body streamed into a temporary beside the local path and put in place only once the
// whole body has arrived and the path still holds what the page saw there.
class FileAnswer : public AnswerSink {
 public:
  FileAnswer(std::string path, std::string root, ExpectedFile expected)
      : path_(std::move(path)), root_(std::move(root)), expected_(expected) {}
  // Makes the folders and the temporary.
  bool begin() override;
  bool write(std::string_view piece) override;
  std::uint64_t size() const override { return size_; }
  int write_error() const override { return write_error_; }
  // The file put in place: {mtime, sha256, size}; or {refused: "changed" | "taken"} when something
  // else stands there now, the path left as it is.
  json finish() override;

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
