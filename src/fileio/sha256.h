#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace penlume {

// SHA-256 over bytes handed in pieces; `hex` answers the lower-case digest of all of them.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view piece);
  void restart();
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace penlume
