/*
 * Works out which file paths a document's text could be pointing at. for_each_reader_view gives a
 * caller each distinct reading of the text, each one built on the one before it. reference_start
 * walks back from the end of a candidate and tries the positions that follow a delimiter until a
 * path resolves to a name the caller accepts. Caps on the number of starts tried and on the length
 * of a reference keep that backward scan bounded.
 */
#include "workspace/reference_reading.h"

#include <array>
#include <unordered_map>

#include "main/paths.h"
#include "platform/utf8.h"
#include "workspace/image_refs.h"

namespace penlume {
namespace fs = std::filesystem;
namespace {

// Each start tried costs a call to resolve_reference, so at most this many are tried for one end
// position.
constexpr std::size_t kMostStarts = 24;
// The most bytes a reference may span; image_ending_follows scans no further than this after a
// name.
constexpr std::size_t kLongestReference = 2048;

// The Latin-1 names, U+00A0 onwards, and the others a path or its text plausibly holds.
// Any other name makes the reading unsure rather than wrong.
constexpr std::array<std::string_view, 96> kLatin1Names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Built once on first use as a function-local static and never freed, so lookups stay valid even
// during static destruction.
const std::unordered_map<std::string_view, char32_t>& entity_names() {
  static const auto* names = [] {
    auto* m = new std::unordered_map<std::string_view, char32_t>{
        {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
        {"sol", '/'},      {"bsol", '\\'},    {"period", '.'},   {"lowbar", '_'},   {"num", '#'},
        {"percnt", '%'},   {"lpar", '('},     {"rpar", ')'},     {"lsqb", '['},     {"rsqb", ']'},
        {"colon", ':'},    {"equals", '='},   {"ensp", 0x2002},  {"emsp", 0x2003},  {"thinsp", 0x2009},
        {"zwnj", 0x200C},  {"zwj", 0x200D},   {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018},
        {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bull", 0x2022},  {"hellip", 0x2026},
        {"euro", 0x20AC},  {"trade", 0x2122}, {"larr", 0x2190},  {"uarr", 0x2191},  {"rarr", 0x2192},
        {"darr", 0x2193},  {"harr", 0x2194},  {"hearts", 0x2665}};
    // Entry i of kLatin1Names stands for U+00A0 + i, so "nbsp" maps to 0xA0 and "yuml", the 96th
    // entry, maps to 0xFF.
    for (std::size_t i = 0; i < kLatin1Names.size(); ++i) m->emplace(kLatin1Names[i], static_cast<char32_t>(0xA0 + i));
    return m;
  }();
  return *names;
}

// A reference to a code point no text can hold reads as U+FFFD, as a browser reads it.
void append_referenced(std::string& out, char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  append_utf8(out, c);
}

// Tests ASCII letters and digits only, whatever the locale.
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A numeric reference at `at` ("&#101;", "&#x65;", the ";" optional as browsers read it).
std::optional<std::size_t> numeric_reference(std::string_view text, std::size_t at, std::string& out) {
  // `at` is the "&" and at + 1 is the "#", so the digits begin two bytes on, after an optional
  // "x".
  std::size_t i = at + 2;
  bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  std::size_t digits = i;
  char32_t value = 0;
  for (; i < text.size(); ++i) {
    int d = hex ? hex_value(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) break;
    // Once the value passes U+10FFFF it stops growing, so a long digit string cannot overflow
    // char32_t. "&#99999999;" freezes at 9999999 and append_referenced turns it into U+FFFD.
    if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
  }
  // "&#" or "&#x" with no digits after it is no reference; the caller then keeps the "&" as text.
  if (i == digits) return std::nullopt;
  if (i < text.size() && text[i] == ';') ++i;
  append_referenced(out, value);
  return i;
}

// Whether a picture's ending follows on the same line: only there could a name hide.
bool image_ending_follows(std::string_view text, std::size_t from) {
  static constexpr std::string_view kEndings[] = {".png", ".jpg", ".jpeg", ".gif", ".webp",
                                                  ".svg", ".bmp", ".avif", ".ico"};
  // Only the rest of the line is searched, and no more than kLongestReference bytes of it; folding
  // the case lets ".PNG" count as well.
  std::string_view line = text.substr(from, kLongestReference);
  line = line.substr(0, line.find('\n'));
  std::string folded = ascii_folded(line);
  for (std::string_view e : kEndings) {
    if (folded.find(e) != std::string::npos) return true;
  }
  return false;
}

// Text with "&...;" decoded; `unknown` is set by a well-formed name that is not in the table
// and stands before a picture's ending.
std::optional<std::string> decode_entities(std::string_view text, bool& unknown) {
  // Nothing is returned when there is no "&" or nothing was decoded, which spares the caller from
  // visiting the same text twice.
  if (text.find('&') == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    if (i < text.size() && text[i] == '#') {
      if (auto next = numeric_reference(text, amp, out)) {
        i = *next;
        changed = true;
        continue;
      }
    } else {
      // A name is made of ASCII letters and digits, at most 32 of them, and counts only when a ";"
      // ends it, so "&copy" without the ";" stays as written.
      std::size_t end = i;
      while (end < text.size() && end - i < 32 && is_alnum(text[end])) ++end;
      if (end > i && end < text.size() && text[end] == ';') {
        auto found = entity_names().find(text.substr(i, end - i));
        if (found != entity_names().end()) {
          append_referenced(out, found->second);
          i = end + 1;
          changed = true;
          continue;
        }
        // An unknown name counts only when a picture's ending follows it on its line.
        if (image_ending_follows(text, end + 1)) unknown = true;
      }
    }
    // Each "&" that is not used up by a reference is copied as it is, and the scan goes on right
    // after it.
    out.push_back('&');
  }
  // When something was decoded, the text after the last "&" is appended to finish the output.
  if (!changed) return std::nullopt;
  out.append(text.substr(i));
  return out;
}

bool is_ascii_punctuation(char c) {
  // These four ranges are exactly the ASCII punctuation characters, the only ones CommonMark lets
  // a backslash escape.
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::optional<std::string> without_escapes(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash before any other character, or at the very end, is kept, so "C:\dir" keeps its
    // backslash.
    if (text[i] == '\\' && i + 1 < text.size() && is_ascii_punctuation(text[i + 1])) {
      out.push_back(text[++i]);
      changed = true;
    } else {
      out.push_back(text[i]);
    }
  }
  return changed ? std::optional(std::move(out)) : std::nullopt;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::nullopt;
  std::string out = percent_decode(text);
  // The length comparison decides whether anything was decoded; an unchanged length yields
  // nothing.
  return out.size() != text.size() ? std::optional(std::move(out)) : std::nullopt;
}

std::optional<std::string> with_slashes(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

bool for_each_reader_view(std::string_view text, const std::function<void(std::string_view)>& visit) {
  bool unknown = false;
  visit(text);
  std::optional<std::string> decoded = decode_entities(text, unknown);
  // Each later view builds on the entity-decoded text when there is one: "a&amp;%20b.png" is also
  // read as "a&%20b.png" and then percent-decoded.
  std::string_view entities = decoded ? std::string_view(*decoded) : text;
  if (decoded) visit(entities);
  {
    std::optional<std::string> unescaped = without_escapes(entities);
    std::string_view plain = unescaped ? std::string_view(*unescaped) : entities;
    if (unescaped) visit(plain);
    // Percent decoding is applied after escape removal, so a path that is both escaped and
    // percent-encoded is still read whole in one view.
    if (auto decoded_percent = percent_decoded(plain)) visit(*decoded_percent);
  }
  // Escape removal drops backslashes that come before punctuation, so the slashed view is made
  // from the entity-decoded text, percent-decoded first when that changes it.
  std::optional<std::string> decoded_percent = percent_decoded(entities);
  if (auto slashed = with_slashes(decoded_percent ? std::string_view(*decoded_percent) : entities)) visit(*slashed);
  return unknown;
}

bool is_reference_delimiter(char c) {
  // "/", "\\" and "." are not in this set, so they stay inside a path.
  static constexpr std::string_view kDelimiters = " \t\r\n\f\v()<>\"'=[]{},;:`|*";
  return kDelimiters.find(c) != std::string_view::npos;
}

std::string ascii_folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::size_t> reference_start(std::string_view view, std::size_t start, std::size_t end,
                                           const fs::path& base, const std::function<bool(const fs::path&)>& names) {
  std::size_t tried = 0;
  // b counts down from start to 0; "b-- > 0" tests before it decrements, so 0 is still tried and
  // the unsigned value never wraps inside the body.
  for (std::size_t b = start + 1; b-- > 0;) {
    if (end - b > kLongestReference || tried == kMostStarts) break;
    // A start must be the first byte of the text or follow a delimiter; other positions are
    // skipped and are not counted as tries.
    if (b > 0 && !is_reference_delimiter(view[b - 1])) continue;
    ++tried;
    // The nearest start that resolves to an accepted name wins, so the shortest matching reference
    // is the one returned.
    if (auto target = resolve_reference(view.substr(b, end - b), base); target && names(*target)) return b;
    // Once a start at the beginning of a line has been tried, nothing earlier is tried, so a
    // reference never crosses a line.
    if (b > 0 && view[b - 1] == '\n') break;
  }
  return std::nullopt;
}

}  // namespace penlume
