/*
 * Converts whole texts between line-end styles. Each function scans with find and appends the
 * spans between matches whole.
 */
#include "fileio/line_ends.h"

#include <cstring>

namespace penlume {

const char* detect_eol(std::string_view text) {
  std::size_t pairs = 0, lfs = 0;
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    ++lfs;
    if (i > 0 && text[i - 1] == '\r') ++pairs;
  }
  // A tie, or a text with no LF, gives "lf". For "a\r\nb\nc\r\n" there are 3 LFs and 2 of them are
  // paired, so 2 > 1 gives "crlf".
  return pairs > lfs - pairs ? "crlf" : "lf";
}

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', start)) {
    out.append(text.substr(start, i - start));
    out.push_back('\n');
    start = i + 1;
    // Skips the LF of a CR LF pair so the pair yields one LF: "a\r\r\nb" becomes "a\n\nb".
    if (start < text.size() && text[start] == '\n') ++start;
  }
  out.append(text.substr(start));
  return out;
}

std::string expand_to_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t start = 0;
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', start)) {
    // Drops the CR only when it lies inside the current span, so an existing CR LF is written
    // once.
    std::size_t end = (i > start && text[i - 1] == '\r') ? i - 1 : i;
    out.append(text.substr(start, end - start));
    out.append("\r\n");
    start = i + 1;
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace penlume
