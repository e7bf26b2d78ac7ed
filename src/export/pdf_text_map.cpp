/*
 * Reads, rewrites and queries a PDF font's ToUnicode CMap. parse splits the CMap into its
 * codespace, bfchar and bfrange sections, turns each section into tokens, and fills one
 * byte-code-to-text map from them. It then records the set of code lengths that text_of uses to
 * split shown strings. write emits every entry as bfchar lines, and unify_radicals rewrites the
 * mapped texts in place through the sorted kRadicals table.
 */
#include "export/pdf_text_map.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>
#include <vector>

namespace penlume {
namespace {

struct RadicalRow {
  char32_t radical;
  char32_t ideograph;
};

// unified_ideograph searches this table with lower_bound, so its rows must be sorted by radical.
constexpr RadicalRow kRadicals[] = {
#include "radical_ideographs.inc"
};

// Returns -1 for any character that is not a hex digit, which tokens uses to drop such characters.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One token of a CMap: a hex string (its bytes, `hex` set), "[" / "]", or a word.
struct Token {
  std::string text;
  bool hex = false;
};

std::vector<Token> tokens(const std::string& s, std::size_t from, std::size_t to) {
  std::vector<Token> out;
  std::size_t i = from;
  while (i < to) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '<') {
      std::size_t end = s.find('>', i);
      // A hex string with no closing '>' before `to` ends tokenizing, and the tokens read so far
      // are kept.
      if (end == std::string::npos || end > to) break;
      std::string digits;
      for (std::size_t k = i + 1; k < end; ++k)
        if (hex_digit(s[k]) >= 0) digits += s[k];
      // An odd count of digits is padded with a final zero, so "<ABC>" gives the bytes AB C0.
      if (digits.size() % 2) digits += '0';
      Token t{"", true};
      for (std::size_t k = 0; k < digits.size(); k += 2)
        t.text += static_cast<char>(hex_digit(digits[k]) * 16 + hex_digit(digits[k + 1]));
      out.push_back(std::move(t));
      i = end + 1;
    } else if (c == '[' || c == ']') {
      out.push_back({std::string(1, c), false});
      ++i;
    } else {
      std::size_t end = i;
      while (end < to && !std::isspace(static_cast<unsigned char>(s[end])) && s[end] != '<' && s[end] != '[' && s[end] != ']') ++end;
      out.push_back({s.substr(i, end - i), false});
      i = end;
    }
  }
  return out;
}

std::u32string from_utf16be(const std::string& b) {
  std::u32string out;
  // A trailing odd byte is ignored.
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t u = (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
    // A high surrogate followed by a low one combines, so D83D DE00 gives 0x1F600. A lone
    // surrogate is kept as its own code point.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      char32_t lo = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    out += u;
  }
  return out;
}

void put_unit(std::string& out, unsigned u) {
  static const char* digits = "0123456789ABCDEF";
  // Writes exactly four uppercase hex digits, one UTF-16 unit.
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(u >> shift) & 0xF];
}

std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out + ">";
}

std::string utf16_hex(const std::u32string& text) {
  std::string out = "<";
  for (char32_t c : text) {
    // Code points above the BMP are split into a surrogate pair, the reverse of from_utf16be.
    if (c >= 0x10000) {
      put_unit(out, 0xD800 + ((c - 0x10000) >> 10));
      put_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put_unit(out, static_cast<unsigned>(c));
    }
  }
  return out + ">";
}

// The code after `code`, the last byte counting up as bfrange does.
std::string next_code(std::string code) {
  // Increments the last byte and carries into earlier bytes while a byte wraps to zero. <00FF>
  // becomes <0100>, and <FFFF> wraps to <0000>.
  for (std::size_t i = code.size(); i-- > 0;) {
    if (++code[i] != 0) break;
  }
  return code;
}

void read_chars(PdfTextMap& m, const std::vector<Token>& t) {
  // Tokens are taken in pairs, and a pair that is not two hex strings is skipped as a whole, so
  // later pairs stay aligned.
  for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
    if (t[i].hex && t[i + 1].hex) m.codes[t[i].text] = from_utf16be(t[i + 1].text);
  }
}

void read_ranges(PdfTextMap& m, const std::vector<Token>& t) {
  // Caps how many codes one range may fill.
  constexpr std::size_t kMostPerRange = 0x10000;
  std::size_t i = 0;
  while (i + 2 < t.size()) {
    const std::string& lo = t[i].text;
    const std::string& hi = t[i + 1].text;
    // A malformed range ends reading the whole section. Such a range has a non-hex bound, bounds
    // of different lengths, or hi below lo in byte order.
    if (!t[i].hex || !t[i + 1].hex || lo.size() != hi.size() || hi < lo) return;
    i += 2;
    std::string code = lo;
    if (t[i].hex) {
      std::u32string text = from_utf16be(t[i].text);
      // Each later code maps to the previous text with its last code point raised by one. <20>
      // <22> <0041> maps 20, 21 and 22 to A, B and C. An empty destination maps nothing.
      for (std::size_t n = 0; n < kMostPerRange && !text.empty(); ++n) {
        m.codes[code] = text;
        if (code == hi) break;
        code = next_code(code);
        ++text.back();
      }
      ++i;
    } else if (t[i].text == "[") {
      for (++i; i < t.size() && t[i].text != "]"; ++i) {
        if (t[i].hex) m.codes[code] = from_utf16be(t[i].text);
        if (code == hi) break;
        code = next_code(code);
      }
      while (i < t.size() && t[i].text != "]") ++i;
      // Steps past the closing "]".
      ++i;
    } else {
      return;
    }
  }
}

// The text between each `begin` and its `end`, in order.
std::vector<std::pair<std::size_t, std::size_t>> sections(const std::string& s, const std::string& begin, const std::string& end) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t at = 0;
  // The search resumes after each `end`, so sections never overlap. A `begin` with no later `end`
  // is dropped.
  while ((at = s.find(begin, at)) != std::string::npos) {
    std::size_t from = at + begin.size();
    std::size_t to = s.find(end, from);
    if (to == std::string::npos) break;
    out.emplace_back(from, to);
    at = to + end.size();
  }
  return out;
}

}  // namespace

char32_t unified_ideograph(char32_t c) {
  auto it = std::lower_bound(std::begin(kRadicals), std::end(kRadicals), c,
                             [](const RadicalRow& row, char32_t v) { return row.radical < v; });
  // A code point that is not in the table is returned unchanged.
  return it != std::end(kRadicals) && it->radical == c ? it->ideograph : c;
}

PdfTextMap PdfTextMap::parse(const std::string& cmap) {
  PdfTextMap m;
  // Codespace sections are joined as written, for write to copy back.
  for (auto [from, to] : sections(cmap, "begincodespacerange", "endcodespacerange"))
    m.codespace += cmap.substr(from, to - from);
  for (auto [from, to] : sections(cmap, "beginbfchar", "endbfchar")) read_chars(m, tokens(cmap, from, to));
  for (auto [from, to] : sections(cmap, "beginbfrange", "endbfrange")) read_ranges(m, tokens(cmap, from, to));
  // Built after every section is read, so lengths from bfchar and bfrange entries are both
  // included.
  for (const auto& [code, _] : m.codes) m.code_lengths.insert(code.size());
  return m;
}

std::string PdfTextMap::write() const {
  constexpr std::size_t kPerSection = 100;  // the most a bfchar section may hold
  // Each codespace range holds two hex strings, so half the count of '<' gives the number of
  // ranges.
  std::size_t ranges = std::count(codespace.begin(), codespace.end(), '<') / 2;
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n";
  out += std::to_string(ranges) + " begincodespacerange" + codespace + "endcodespacerange\n";
  auto it = codes.begin();
  while (it != codes.end()) {
    // Entries are written in sections of at most 100. With 250 codes this gives sections of 100,
    // 100 and 50.
    std::size_t n = std::min<std::size_t>(kPerSection, std::distance(it, codes.end()));
    out += std::to_string(n) + " beginbfchar\n";
    // Ranges read by parse come out as single entries, one line per code.
    for (std::size_t k = 0; k < n; ++k, ++it) out += hex_of(it->first) + " " + utf16_hex(it->second) + "\n";
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

std::u32string PdfTextMap::text_of(const std::string& shown) const {
  std::u32string out;
  std::size_t i = 0;
  // With no known code lengths, nothing can be matched, so the result is empty.
  while (i < shown.size() && !code_lengths.empty()) {
    std::size_t step = *code_lengths.begin();
    // Lengths are tried shortest first, and the first length that matches a code wins. With
    // lengths {1,2}, an unmatched position advances by one byte and contributes no text.
    for (std::size_t len : code_lengths) {
      auto it = codes.find(shown.substr(i, len));
      if (it != codes.end()) {
        out += it->second;
        step = len;
        break;
      }
    }
    i += step;
  }
  return out;
}

bool PdfTextMap::unify_radicals() {
  bool changed = false;
  for (auto& [_, text] : codes) {
    for (char32_t& c : text) {
      char32_t unified = unified_ideograph(c);
      // Only the return value reports a change. Every text is rewritten either way.
      changed |= unified != c;
      c = unified;
    }
  }
  return changed;
}

}  // namespace penlume
