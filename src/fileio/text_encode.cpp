#include "fileio/text_encode.h"

#include "fileio/line_ends.h"
#include "platform/text_codecs.h"

namespace penlume {

std::string encode_text(std::string_view text, std::string_view encoding, bool bom, std::string_view eol) {
  std::string crlf;
  if (eol == "crlf") {
    crlf = expand_to_crlf(text);
    text = crlf;
  }
  if (encoding == "gbk" || encoding == "gb18030") return encode_gb18030(text);
  if (encoding == "utf16le") return (bom ? std::string("\xFF\xFE") : std::string()) + encode_utf16le(text);
  if (encoding == "utf16be") return (bom ? std::string("\xFE\xFF") : std::string()) + encode_utf16be(text);
  std::string out;
  out.reserve(text.size() + 3);
  if (bom) out = "\xEF\xBB\xBF";
  out.append(text);
  return out;
}

}  // namespace penlume
