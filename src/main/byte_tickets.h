#pragma once
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/json.h"

namespace penlume {

// Bytes the page moves in fixed pieces, several at a time: a large custom-scheme body costs
// far more than the same bytes in pieces fetched side by side. A read's bytes are held until
// every piece was taken, a write's until it is ended or dropped. A page that gives up leaves
// its ticket behind, so only the newest few are kept.
class ByteTickets {
 public:
  static constexpr std::size_t kPiece = 2u << 20;
  static constexpr std::size_t kMostHeld = 8;

  std::uint64_t hold_read(std::string&& bytes);
  std::uint64_t hold_write(std::uint64_t size, std::string path, std::string root);
  // Throws CommandError for an unknown ticket or a piece outside it; the read is forgotten
  // once its last piece was taken.
  std::string take_piece(std::uint64_t ticket, std::uint64_t index);
  void put_piece(std::uint64_t ticket, std::uint64_t index, std::string_view bytes);

  struct Written {
    std::string bytes, path, root;
  };
  // The write's bytes once every piece is in; the ticket ends either way.
  Written end_write(std::uint64_t ticket);
  void drop(std::uint64_t ticket);

  static std::uint64_t pieces_of(std::uint64_t size) { return (size + kPiece - 1) / kPiece; }
  // A ticket or piece number as a header carries it: decimal digits only.
  static std::optional<std::uint64_t> number_of(const std::string& text);

 private:
  struct Held {
    std::uint64_t ticket;
    bool writing;
    std::string bytes, path, root;
    std::vector<bool> moved;
    std::uint64_t left;
  };
  std::uint64_t add(Held held);
  std::list<Held>::iterator find(std::uint64_t ticket, bool writing);
  std::string_view piece_of(const Held& h, std::uint64_t index) const;
  void mark(std::list<Held>::iterator it, std::uint64_t index);

  std::mutex mutex_;
  std::list<Held> held_;  // oldest first
  std::uint64_t next_ = 1;
};

// How the page learns of held bytes: the ticket, their size and the size of a piece.
json ticket_json(std::uint64_t ticket, std::uint64_t size);

}  // namespace penlume
