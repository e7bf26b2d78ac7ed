#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "main/json.h"
#include "main/memory_file.h"
#include "main/request.h"

namespace penlume::net {

// A reply frame as its body arrives: in memory while small; a large one moves into a memory file,
// where it is written once and from where it crosses to the page as it stands.
class GrowingFrame {
 public:
  // `may_move` false keeps the frame in memory whatever its size: one read back on this side.
  explicit GrowingFrame(bool may_move) : may_move_(may_move) {}
  // The frame's start, the body to follow; `claimed` is the body length the server announced.
  void start(const json& meta, std::size_t claimed);
  // False, errno kept, when the memory file took no more.
  bool append(std::string_view piece);
  std::size_t body_size() const { return (file_ ? file_->size() : frame_.size()) - body_start_; }
  // The body alone, of a frame kept in memory.
  std::string body() const { return frame_.substr(body_start_); }
  // A whole frame in its place, the body so far dropped.
  void replace(std::string whole);
  Reply take();

 private:
  void move_to_file();
  bool may_move_;
  std::string frame_;
  std::size_t body_start_ = 0;
  std::shared_ptr<MemoryFile> file_;
};

}  // namespace penlume::net
