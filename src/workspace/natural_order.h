#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penlume {

// A name cut into runs of digits (any script) and runs of other characters, each kept
// lower-cased and, for ASCII digit runs that fit in 64 bits, as a number.
struct NaturalKey {
  struct Run {
    std::optional<std::uint64_t> number;
    std::string lower;
  };
  bool dir = false;
  std::vector<Run> runs;
};

NaturalKey natural_key(std::string_view name, bool dir);
// Folders first, then run by run: numbers by value, other runs as lower-cased bytes.
// Names that tie (007 and 7, Readme and readme) are left to the caller's tie-break.
bool natural_cmp(const NaturalKey& a, const NaturalKey& b);

}  // namespace penlume
