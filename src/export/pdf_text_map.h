#pragma once
#include <map>
#include <set>
#include <string>

namespace penlume {

// A font's ToUnicode map: character codes (the raw bytes a text operator shows) to text.
struct PdfTextMap {
  std::string codespace;                   // the CMap's codespace section, kept as written
  std::map<std::string, std::u32string> codes;
  std::set<std::size_t> code_lengths;      // the byte lengths the codes come in

  static PdfTextMap parse(const std::string& cmap);
  std::string write() const;
  // The text the bytes of one shown string stand for; unknown codes give nothing.
  std::u32string text_of(const std::string& shown) const;
  // Maps radicals to their unified ideographs; answers whether anything changed.
  bool unify_radicals();
};

// The unified ideograph a CJK or Kangxi radical stands for, or the code point itself.
char32_t unified_ideograph(char32_t c);

}  // namespace penlume
