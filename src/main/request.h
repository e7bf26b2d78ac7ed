#pragma once
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "main/json.h"

namespace penlume {

// A sealed memory file's descriptor, closed with its last holder.
class SealedFile {
 public:
  explicit SealedFile(int fd) : fd_(fd) {}
  ~SealedFile() { ::close(fd_); }
  SealedFile(const SealedFile&) = delete;
  SealedFile& operator=(const SealedFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A command's answer: JSON text or raw bytes, the bytes in `body` or in a sealed memory file.
struct Reply {
  enum class Kind { Json, Bytes } kind = Kind::Json;
  std::string body = "null";
  std::shared_ptr<const SealedFile> sealed;

  static Reply null() { return {}; }
  // Throws json::type_error when the value holds text that is not UTF-8; the dispatcher rejects then.
  static Reply of(const json& v) { return {Kind::Json, v.dump(), nullptr}; }
  static Reply of(const ordered_json& v) { return {Kind::Json, v.dump(), nullptr}; }
  static Reply bytes(std::string b) { return {Kind::Bytes, std::move(b), nullptr}; }
  // Takes the descriptor; only for a request that `takes_files`.
  static Reply sealed_bytes(int fd) { return {Kind::Bytes, "", std::make_shared<const SealedFile>(fd)}; }
};

// Answers one page call. Implementations ignore every answer after the first.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void reply(Reply r) = 0;
  virtual void reject(std::string message) = 0;
};

// A failure whose text is shown to the page as it stands.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A raw body: bytes of its own, or a view of bytes held elsewhere (a mapped file) together
// with what keeps them there.
class RawBytes {
 public:
  RawBytes() = default;
  RawBytes(std::string own) : own_(std::move(own)) {}
  RawBytes(std::shared_ptr<const void> keeper, std::string_view held) : keeper_(std::move(keeper)), held_(held) {}
  std::string_view view() const { return keeper_ ? held_ : std::string_view(own_); }

 private:
  std::string own_;
  std::shared_ptr<const void> keeper_;
  std::string_view held_;
};

struct Request {
  std::string command;
  bool raw = false;               // body is bytes, not a JSON object
  json args = json::object();     // when !raw
  RawBytes bytes;                 // when raw
  std::map<std::string, std::string> headers;  // names in lower case, values as sent
  std::set<std::string> repeated_keys;  // JSON pointers of body objects that name a key twice
  std::shared_ptr<Responder> responder;
  bool takes_files = false;  // its answer may be a sealed memory file
};

}  // namespace penlume
