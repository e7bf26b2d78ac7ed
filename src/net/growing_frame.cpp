#include "net/growing_frame.h"

#include <algorithm>
#include <system_error>

#include "net/proxy_reply.h"

namespace penlume::net {
namespace {

// Below this a frame stays in memory: the copy at the hand-over costs less than a file of its own.
constexpr std::size_t kMostInMemory = 1u << 20;

}  // namespace

void GrowingFrame::start(const json& meta, std::size_t claimed) {
  file_.reset();
  frame_ = proxy_frame_start(meta, may_move_ ? std::min(claimed, kMostInMemory) : claimed);
  body_start_ = frame_.size();
  if (may_move_ && claimed > kMostInMemory) move_to_file();
}

void GrowingFrame::move_to_file() {
  try {
    auto file = std::make_shared<MemoryFile>();
    if (!file->append(frame_)) {
      may_move_ = false;
      return;
    }
    file_ = std::move(file);
    std::string().swap(frame_);
  } catch (const std::system_error&) {
    // No memory file to be had: the frame grows in memory as before.
    may_move_ = false;
  }
}

bool GrowingFrame::append(std::string_view piece) {
  if (!file_ && may_move_ && body_size() + piece.size() > kMostInMemory) move_to_file();
  if (file_) return file_->append(piece);
  frame_.append(piece);
  return true;
}

void GrowingFrame::replace(std::string whole) {
  file_.reset();
  frame_ = std::move(whole);
  body_start_ = frame_.size();
}

Reply GrowingFrame::take() {
  if (file_) return Reply::bytes(std::move(file_));
  return Reply::bytes(std::move(frame_));
}

}  // namespace penlume::net
