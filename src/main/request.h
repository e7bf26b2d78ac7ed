#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "main/json.h"
#include "main/memory_file.h"
#include "platform/sealed_bytes.h"

namespace penlume {

// A command's answer: JSON text or raw bytes, the bytes in `body` or, for a large answer, in `file`.
struct Reply {
  enum class Kind { Json, Bytes } kind = Kind::Json;
  std::string body = "null";
  std::shared_ptr<MemoryFile> file;  // when set, the bytes instead of `body`
  // Bookkeeping the page need not wait for: run on the command's thread once the answer is on its
  // way, before the next command there. It reports nothing and must not throw.
  std::function<void()> after;

  static Reply null() { return {}; }
  // Throws json::type_error when the value holds text that is not UTF-8; the dispatcher rejects then.
  static Reply of(const json& v) { return {Kind::Json, v.dump(), nullptr, {}}; }
  static Reply of(const ordered_json& v) { return {Kind::Json, v.dump(), nullptr, {}}; }
  static Reply bytes(std::string b) { return {Kind::Bytes, std::move(b), nullptr, {}}; }
  static Reply bytes(std::shared_ptr<MemoryFile> f) { return {Kind::Bytes, std::string(), std::move(f), {}}; }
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
// with what keeps them there, and the sealed file itself when they are one.
class RawBytes {
 public:
  RawBytes() = default;
  RawBytes(std::string own) : own_(std::move(own)) {}
  // `file`, when given, holds exactly the held bytes and lives as long as the keeper.
  RawBytes(std::shared_ptr<const void> keeper, std::string_view held, int file = -1)
      : keeper_(std::move(keeper)), held_(held), file_(file) {}
  std::string_view view() const { return keeper_ ? held_ : std::string_view(own_); }
  SourceBytes source() const { return {view(), keeper_ ? file_ : -1}; }

 private:
  std::string own_;
  std::shared_ptr<const void> keeper_;
  std::string_view held_;
  int file_ = -1;
};

struct Request {
  std::string command;
  bool raw = false;               // body is bytes, not a JSON object
  json args = json::object();     // when !raw
  RawBytes bytes;                 // when raw
  std::map<std::string, std::string> headers;  // names in lower case, values as sent
  std::set<std::string> repeated_keys;  // JSON pointers of body objects that name a key twice
  std::shared_ptr<Responder> responder;
};

}  // namespace penlume
