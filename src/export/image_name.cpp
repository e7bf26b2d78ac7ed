/*
 * Turns a picture name from a page into a stored name: the extension is kept, the stem is cut to a
 * count of characters, and every character that is not kept becomes an underscore.
 */
#include "export/image_name.h"

#include <unicode/uchar.h>

#include <filesystem>

#include "main/paths.h"
#include "platform/utf8.h"
#include "workspace/unicode_text.h"

namespace penlume {
namespace {

// Counted in Unicode scalars, not bytes.
constexpr std::size_t kStemMost = 40;

bool kept(char32_t c) {
  if (c == '-') return true;
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

ImageName clean_image_name(const std::string& name) {
  std::filesystem::path p(name);
  ImageName out;
  out.extension = p.extension().native();
  if (out.extension.empty()) out.extension = ".png";
  std::string stem = path_text(p.stem());
  std::size_t i = 0;
  // The dot of an inner extension is replaced too: "a.tar.gz" keeps ".gz" and gets the stem
  // "a_tar".
  for (std::size_t count = 0; i < stem.size() && count < kStemMost; ++count) {
    char32_t c = next_scalar(stem, i);
    if (kept(c)) append_utf8(out.stem, c);
    else out.stem += '_';
  }
  if (out.stem.empty()) out.stem = "image";
  return out;
}

}  // namespace penlume
