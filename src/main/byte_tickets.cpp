/*
 * Holds byte buffers under numbered tickets so the page can move them in pieces of kPiece bytes. A
 * read's buffer is full from the start and is taken piece by piece; a write's buffer starts as
 * zeros, is filled piece by piece, and end_write hands it back. Every public call locks the one
 * mutex. Then find picks the entry by ticket and direction, piece_of checks the index, and mark
 * counts each piece once. Only the newest kMostHeld entries survive, and a call on an evicted
 * ticket throws the kGone text.
 */
#include "main/byte_tickets.h"

#include <algorithm>
#include <cstring>

#include "main/request.h"

namespace penlume {
namespace {

constexpr const char* kGone = "传输已中断，请重试";

}  // namespace

std::optional<std::uint64_t> ByteTickets::number_of(const std::string& text) {
  // Fifteen digits keep the value below 10^15, under 2^53, so stoull cannot overflow. An empty
  // text or any non-digit gives nullopt; "007" gives 7.
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(text);
}

std::uint64_t ByteTickets::add(Held held) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tickets start at 1 and are never reused in a process.
  held.ticket = next_++;
  // With kPiece at 2 MiB, 5 MiB of bytes gives 3 pieces, so left starts at 3.
  held.left = pieces_of(held.bytes.size());
  held.moved.assign(held.left, false);
  held_.push_back(std::move(held));
  while (held_.size() > kMostHeld) held_.pop_front();
  // Eviction pops only from the front, so back() is still the entry just pushed.
  return held_.back().ticket;
}

std::uint64_t ByteTickets::hold_read(std::string&& bytes) { return add({0, false, std::move(bytes), {}, {}, {}, 0}); }

std::uint64_t ByteTickets::hold_write(std::uint64_t size, std::string path, std::string root) {
  // The write's buffer is sized up front, so put_piece can copy pieces into place in any order.
  return add({0, true, std::string(size, '\0'), std::move(path), std::move(root), {}, 0});
}

std::list<ByteTickets::Held>::iterator ByteTickets::find(std::uint64_t ticket, bool writing) {
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.ticket == ticket; });
  // An unknown or evicted ticket, and a ticket used in the wrong direction, all fail with the same
  // kGone text.
  if (it == held_.end() || it->writing != writing) throw CommandError(kGone);
  return it;
}

std::string_view ByteTickets::piece_of(const Held& h, std::uint64_t index) const {
  if (index >= h.moved.size()) throw CommandError("参数不对：index");
  // The last piece may be shorter. For 5 MiB, index 2 starts at 4 MiB and runs min(2 MiB, 1 MiB) =
  // 1 MiB.
  std::size_t at = static_cast<std::size_t>(index) * kPiece;
  return std::string_view(h.bytes).substr(at, std::min(kPiece, h.bytes.size() - at));
}

void ByteTickets::mark(std::list<Held>::iterator it, std::uint64_t index) {
  // Moving the same piece again does not count twice, so left reaches 0 only when every distinct
  // piece has moved.
  if (!it->moved[index]) {
    it->moved[index] = true;
    --it->left;
  }
}

std::string ByteTickets::take_piece(std::uint64_t ticket, std::uint64_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = find(ticket, false);
  // The piece is copied out before erase, because the view points into the held bytes.
  std::string piece(piece_of(*it, index));
  mark(it, index);
  if (it->left == 0) held_.erase(it);
  return piece;
}

void ByteTickets::put_piece(std::uint64_t ticket, std::uint64_t index, std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = find(ticket, true);
  std::string_view room = piece_of(*it, index);
  // Each piece must exactly fill its slot, so a write can never change its total size.
  if (bytes.size() != room.size()) throw CommandError("参数不对：index");
  std::memcpy(it->bytes.data() + index * kPiece, bytes.data(), bytes.size());
  mark(it, index);
}

ByteTickets::Written ByteTickets::end_write(std::uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = find(ticket, true);
  // The fields are moved out before erase, and the entry is erased even when incomplete.
  Written out{std::move(it->bytes), std::move(it->path), std::move(it->root)};
  bool whole = it->left == 0;
  held_.erase(it);
  if (!whole) throw CommandError(kGone);
  return out;
}

void ByteTickets::drop(std::uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown ticket changes nothing.
  held_.remove_if([&](const Held& h) { return h.ticket == ticket; });
}

json ticket_json(std::uint64_t ticket, std::uint64_t size) {
  return {{"piece", ByteTickets::kPiece}, {"size", size}, {"ticket", ticket}};
}

}  // namespace penlume
