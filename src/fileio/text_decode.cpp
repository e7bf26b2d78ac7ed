/*
 * Decodes raw file bytes into a TextFile. A leading byte order mark picks UTF-8, UTF-16LE or
 * UTF-16BE and is dropped; otherwise valid UTF-8 is kept as is and anything else is read as
 * GB18030. `size` keeps the raw byte count, and the line-end style is detected before CRs are
 * normalized.
 */
#include "fileio/document_read.h"
#include "fileio/file_bytes.h"
#include "fileio/line_ends.h"
#include "platform/text_codecs.h"
#include "platform/utf8.h"

namespace penlume {
namespace {

bool starts_with(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

}  // namespace

TextFile decode_text_bytes(std::string bytes) {
  TextFile f;
  f.size = bytes.size();
  std::string text;
  // The UTF-8 mark is tested before validity: EF BB BF is valid UTF-8 and would otherwise stay in
  // the content.
  if (starts_with(bytes, "\xEF\xBB\xBF")) {
    f.encoding = "utf8";
    f.bom = true;
    text = utf8_lossy(std::string_view(bytes).substr(3));
  } else if (starts_with(bytes, "\xFF\xFE")) {
    f.encoding = "utf16le";
    f.bom = true;
    text = decode_utf16le(std::string_view(bytes).substr(2));
  } else if (starts_with(bytes, "\xFE\xFF")) {
    f.encoding = "utf16be";
    f.bom = true;
    text = decode_utf16be(std::string_view(bytes).substr(2));
  } else if (is_valid_utf8(bytes)) {
    f.encoding = "utf8";
    text = std::move(bytes);
  } else {
    f.encoding = "gb18030";
    text = decode_gb18030(bytes);
  }
  f.eol = detect_eol(text);
  // Text without any CR skips normalize_line_ends and is moved in without another pass.
  f.content = text.find('\r') == std::string::npos ? std::move(text) : normalize_line_ends(text);
  return f;
}

TextFile read_text_file(const std::filesystem::path& path) {
  return decode_text_bytes(read_regular_file(path, kLargestDocument));
}

}  // namespace penlume
