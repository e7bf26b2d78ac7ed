#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace penlume {

// SHA-256 (FIPS 180-4) over bytes handed in pieces; `digest` answers the 32 bytes of all of them,
// `hex` the same in lower-case hex, and either starts again.
class Sha256 {
 public:
  Sha256() { restart(); }
  void update(std::string_view piece);
  void restart();
  std::string digest();
  std::string hex();

 private:
  std::uint32_t h_[8];
  unsigned char buf_[64];
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace penlume
