/*
 * Turns document text into the bytes that are saved. When eol is exactly "crlf", line ends are
 * expanded first; the text is then converted to the named encoding, and a mark is added when bom
 * is set and the branch writes one. encodes_as_is mirrors these branches so a caller can tell when
 * no conversion is needed.
 */
#include "fileio/text_encode.h"

#include "fileio/line_ends.h"
#include "platform/text_codecs.h"

namespace penlume {
namespace {

// Appends rather than using operator+, in which GCC 12 sees a false -Wrestrict overlap.
std::string marked(std::string_view mark, std::string body) {
  if (mark.empty()) return body;
  std::string out;
  out.reserve(mark.size() + body.size());
  out.append(mark);
  out.append(body);
  return out;
}

bool is_utf16_or_gb(std::string_view encoding) {
  return encoding == "gbk" || encoding == "gb18030" || encoding == "utf16le" || encoding == "utf16be";
}

}  // namespace

bool encodes_as_is(std::string_view encoding, bool bom, std::string_view eol) {
  // Keep this in step with encode_text: only its last branch, with an empty mark and no CRLF step,
  // returns the text's own bytes.
  return !bom && eol != "crlf" && !is_utf16_or_gb(encoding);
}

std::string encode_text(std::string_view text, std::string_view encoding, bool bom, std::string_view eol) {
  std::string crlf;
  // `crlf` holds the expanded bytes so that `text`, now viewing them, stays valid for the encoders
  // below.
  if (eol == "crlf") {
    crlf = expand_to_crlf(text);
    text = crlf;
  }
  // The bom flag is ignored here: neither GB name ever gets a mark.
  if (encoding == "gbk" || encoding == "gb18030") return encode_gb18030(text);
  if (encoding == "utf16le") return marked(bom ? "\xFF\xFE" : "", encode_utf16le(text));
  if (encoding == "utf16be") return marked(bom ? "\xFE\xFF" : "", encode_utf16be(text));
  return marked(bom ? "\xEF\xBB\xBF" : "", std::string(text));
}

}  // namespace penlume
