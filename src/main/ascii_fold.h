#pragma once

#include <string_view>

namespace penlume {

// Whether `text` begins with `prefix`, ASCII letters compared without case. `prefix` is lower-case
// ASCII; for prefixes without a "k" this equals a comparison on the fully lower-cased text, since no
// other character lower-cases to one of their letters alone.
inline bool starts_with_ascii_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace penlume
