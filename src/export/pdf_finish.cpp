/*
 * Finishes a printed PDF in memory with qpdf. The pages' fonts are read, and ToUnicode maps that
 * name radicals are rewritten. When bookmarks are wanted, a token filter follows each page's
 * drawing to collect the printed characters with their page, baseline, height and weight. Headings
 * are matched in order against that character stream, preferring matches drawn taller or heavier
 * than the most common height, and become a nested outline. Page numbers go in as extra content
 * streams sharing one Helvetica font, and the rewritten document replaces the file through
 * write_atomic.
 */
#include "export/pdf_finish.h"

// qpdf's shared pointers are plain std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "export/pdf_text_map.h"
#include "fileio/file_bytes.h"
#include "fileio/write_atomic.h"

namespace penlume {
namespace {

// An affine transform in PDF's row-vector form. a.times(m) applies a first and then m, the way the
// cm and Td operators compose their matrices.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Matrix times(const Matrix& m) const {
    return {a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d,
            e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
};

Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

struct FontInfo {
  PdfTextMap map;
  bool heavy = false;
};

// One printed character: where it stands, how tall and how heavy it was drawn.
struct Glyph {
  char32_t c;
  std::size_t page;
  // The height in page space of the text origin, that is, of the baseline.
  double y;
  // The drawn size of the character in page units, scaling by the font size and both matrices.
  double height;
  bool heavy;
};

bool is_space(char32_t c) {
  // Besides ASCII white space, the no-break, ideographic and zero-width spaces and the byte-order
  // mark are skipped, both in headings and in printed text.
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0 || c == 0x3000 || c == 0x200B || c == 0xFEFF;
}

std::u32string without_space(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone sets the length; a sequence cut short by the end of the text keeps the
    // bits read so far.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    if (!is_space(c)) out += unified_ideograph(c);
  }
  return out;
}

bool heavy_font(QPDFObjectHandle font) {
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  if (!descriptor.isDictionary()) return false;
  QPDFObjectHandle weight = descriptor.getKey("/FontWeight");
  // A weight of 600 or more, or a font name containing "Bold" such as "/ABCDEF+Serif-Bold", counts
  // as heavy. Anything else, a missing descriptor included, is plain.
  if (weight.isNumber() && weight.getNumericValue() >= 600) return true;
  QPDFObjectHandle name = descriptor.getKey("/FontName");
  return name.isName() && name.getName().find("Bold") != std::string::npos;
}

class Fonts {
 public:
  // Reads each font's text map once, mending the map in the file where it names radicals.
  const FontInfo* get(QPDFObjectHandle font) {
    // A non-dictionary gives no font, so its text is not recorded.
    if (!font.isDictionary()) return nullptr;
    QPDFObjGen id = font.getObjGen();
    // Indirect fonts are cached by object id, so a font shared by many pages is parsed and mended
    // once. std::map nodes do not move, so returned pointers stay valid.
    if (id.isIndirect()) {
      auto it = by_id_.find(id);
      if (it != by_id_.end()) return &it->second;
      return &(by_id_[id] = read(font));
    }
    // A direct font has no id to key on. It is read anew each time into one slot, and a pointer
    // returned earlier then sees the newer font.
    direct_ = read(font);
    return &direct_;
  }

 private:
  static FontInfo read(QPDFObjectHandle font) {
    FontInfo info;
    info.heavy = heavy_font(font);
    QPDFObjectHandle to_unicode = font.getKey("/ToUnicode");
    // Without a ToUnicode stream the map stays empty and the font yields no characters.
    if (!to_unicode.isStream()) return info;
    auto data = to_unicode.getStreamData(qpdf_dl_generalized);
    info.map = PdfTextMap::parse(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    if (info.map.unify_radicals()) {
      // The mended map replaces the stream unfiltered, with null Filter and DecodeParms.
      to_unicode.replaceStreamData(info.map.write(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    return info;
  }

  std::map<QPDFObjGen, FontInfo> by_id_;
  FontInfo direct_;
};

// One operand of a drawing operator, as far as the text state needs it.
struct Operand {
  // kOther stands for any token the text state does not read, such as a dictionary bracket.
  enum Kind { kNumber, kName, kString, kArray, kOther } kind = kOther;
  double number = 0;
  std::string text;                  // a name or a string
  std::vector<std::string> strings;  // an array's strings
};

// Follows one page's text state far enough to know which text it shows where. Read from the
// drawing's tokens: parsed into objects, the pages' drawing took most of the finishing.
class PageText : public QPDFObjectHandle::TokenFilter {
 public:
  PageText(Fonts& fonts, QPDFObjectHandle font_dict, std::size_t page, std::vector<Glyph>& out)
      : fonts_(fonts), font_dict_(font_dict), page_(page), out_(out) {}

  void handleToken(QPDFTokenizer::Token const& token) override {
    using T = QPDFTokenizer;
    // Operands gather until an operator word arrives; the operator then runs on them and they are
    // dropped.
    switch (token.getType()) {
      case T::tt_space:
      case T::tt_comment:
      case T::tt_eof:
        return;
      case T::tt_array_open:
        // Only an outermost array becomes an operand; nested brackets only change the depth.
        if (depth_++ == 0) operands_.push_back({Operand::kArray});
        return;
      case T::tt_array_close:
        if (depth_ > 0) --depth_;
        return;
      case T::tt_word:
        // Words inside an array are not operators and are ignored.
        if (depth_ == 0) {
          run(token.getValue());
          operands_.clear();
        }
        return;
      default:
        break;
    }
    if (depth_ > 0) {
      // Only strings directly in the array are kept. TJ's kerning numbers are dropped, as only
      // vertical positions are used.
      if (depth_ == 1 && token.getType() == T::tt_string) operands_.back().strings.push_back(token.getValue());
      return;
    }
    Operand o;
    if (token.getType() == T::tt_integer || token.getType() == T::tt_real) {
      o.kind = Operand::kNumber;
      // Not strtod: the desktop's locale may write its decimal point otherwise.
      const std::string& v = token.getValue();
      // A value from_chars cannot read leaves the number 0.
      std::from_chars(v.data(), v.data() + v.size(), o.number);
    } else if (token.getType() == T::tt_name || token.getType() == T::tt_string) {
      o.kind = token.getType() == T::tt_name ? Operand::kName : Operand::kString;
      o.text = token.getValue();
    }
    // Tokens of other types push a kOther operand, so they still count toward the operand totals
    // that cm, Tm and Tf check.
    operands_.push_back(std::move(o));
  }

 private:
  double num(std::size_t i) {
    // A missing or non-numeric operand reads as 0.
    return i < operands_.size() && operands_[i].kind == Operand::kNumber ? operands_[i].number : 0;
  }
  Matrix matrix() { return {num(0), num(1), num(2), num(3), num(4), num(5)}; }

  void run(const std::string& op) {
    // Only the current transformation is saved and restored; an unmatched Q is ignored.
    if (op == "q") {
      saved_.push_back(ctm_);
    } else if (op == "Q") {
      if (!saved_.empty()) {
        ctm_ = saved_.back();
        saved_.pop_back();
      }
    } else if (op == "cm" && operands_.size() == 6) {
      // The new matrix goes in front, CTM' = M × CTM.
      ctm_ = matrix().times(ctm_);
    } else if (op == "BT") {
      // Both the text matrix and the line matrix restart at identity.
      tm_ = line_ = Matrix{};
    } else if (op == "Tf" && operands_.size() == 2) {
      // The font name is looked up in the page's font dictionary. An unknown font leaves font_
      // null, so its text is skipped until the next Tf.
      font_ = operands_[0].kind == Operand::kName && font_dict_.isDictionary() ? fonts_.get(font_dict_.getKey(operands_[0].text)) : nullptr;
      size_ = num(1);
    } else if (op == "TL") {
      leading_ = num(0);
    } else if (op == "Tm" && operands_.size() == 6) {
      tm_ = line_ = matrix();
    } else if (op == "Td" || op == "TD") {
      // TD also sets the leading to -ty, so a later T* moves by the same step: "0 -14 TD" sets a
      // leading of 14.
      if (op == "TD") leading_ = -num(1);
      tm_ = line_ = translation(num(0), num(1)).times(line_);
    } else if (op == "T*") {
      tm_ = line_ = translation(0, -leading_).times(line_);
    } else if (op == "Tj" || op == "'" || op == "\"") {
      // ' and " move to the next line first. The string is their last operand, so " passes over
      // its spacing operands.
      if (op != "Tj") tm_ = line_ = translation(0, -leading_).times(line_);
      if (!operands_.empty() && operands_.back().kind == Operand::kString) show(operands_.back().text);
    } else if (op == "TJ" && !operands_.empty() && operands_.back().kind == Operand::kArray) {
      for (const std::string& shown : operands_.back().strings) show(shown);
    }
  }

  void show(const std::string& bytes) {
    if (!font_) return;
    // Text space to page space, with the font size as the scale. The matrix does not advance along
    // a run, since only the run's baseline and height are recorded.
    Matrix at = Matrix{size_, 0, 0, size_, 0, 0}.times(tm_).times(ctm_);
    // The length of the transformed unit height: 12 pt text under identity matrices gives c 0 and
    // d 12, so 12, with scaling and rotation taken into account.
    double height = std::hypot(at.c, at.d);
    for (char32_t c : font_->map.text_of(bytes))
      if (!is_space(c)) out_.push_back({c, page_, at.f, height, font_->heavy});
  }

  Fonts& fonts_;
  QPDFObjectHandle font_dict_;
  std::size_t page_;
  std::vector<Glyph>& out_;
  std::vector<Operand> operands_;
  int depth_ = 0;
  std::vector<Matrix> saved_;
  Matrix ctm_, tm_, line_;
  const FontInfo* font_ = nullptr;
  double size_ = 0, leading_ = 0;
};

QPDFObjectHandle font_resources(QPDFPageObjectHelper& page) {
  // getAttribute finds resources inherited through the page tree; false leaves a shared dictionary
  // shared and unchanged.
  QPDFObjectHandle resources = page.getAttribute("/Resources", false);
  return resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
}

// The most common character height: the body text's size.
double body_height(const std::vector<Glyph>& glyphs) {
  std::map<long, std::size_t> counts;
  // Heights are bucketed by tenths of a unit, so 10.02 and 9.98 both count as 10.0. Among equal
  // counts the smallest height wins, being first in the map.
  for (const Glyph& g : glyphs) ++counts[std::lround(g.height * 10)];
  auto most = std::max_element(counts.begin(), counts.end(), [](auto& x, auto& y) { return x.second < y.second; });
  // With no glyphs this is 0, and then any glyph of positive height counts as taller than body
  // text.
  return most == counts.end() ? 0 : most->first / 10.0;
}

struct Found {
  std::size_t page = 0;
  double top = 0;
};

// Each heading is looked for after the one before it, in the printed text without white space.
// A heading is drawn taller or heavier than body text: a match drawn so wins over an earlier
// plain one (the same words in a paragraph), and a plain match is taken when there is no other.
std::vector<std::optional<Found>> heading_places(const std::vector<PdfHeading>& headings, const std::vector<Glyph>& glyphs) {
  double body = body_height(glyphs);
  std::vector<std::optional<Found>> out;
  // Each match moves the start past it, so a heading repeated later finds its later print; an
  // unfound heading leaves the start where it was.
  std::size_t from = 0;
  for (const PdfHeading& h : headings) {
    std::u32string want = without_space(h.text);
    std::optional<std::size_t> plain, marked;
    // The search stops at the first marked match; a plain match seen earlier is used only if none
    // follows. A heading made only of space never matches.
    for (std::size_t i = from; !want.empty() && !marked && i + want.size() <= glyphs.size(); ++i) {
      std::size_t k = 0;
      bool stands_out = true;
      for (; k < want.size() && glyphs[i + k].c == want[k]; ++k)
        stands_out &= glyphs[i + k].heavy || glyphs[i + k].height > body * 1.05;
      if (k < want.size()) continue;
      if (!plain) plain = i;
      if (stands_out) marked = i;
    }
    std::optional<std::size_t> at = marked ? marked : plain;
    if (!at) {
      out.push_back(std::nullopt);
      continue;
    }
    const Glyph& g = glyphs[*at];
    // The page is that of the first glyph. The top is its baseline plus its height, at the top of
    // the heading's first character.
    out.push_back(Found{g.page, g.y + g.height});
    from = *at + want.size();
  }
  return out;
}

void set_outline(QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages, const std::vector<PdfHeading>& headings,
                 const std::vector<std::optional<Found>>& places) {
  QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
  // The chain of items from the root to the latest one, each with its level and the descendants
  // counted so far.
  struct Open {
    QPDFObjectHandle item;
    int level;
    int count = 0;
  };
  std::vector<Open> open{{root, 0}};
  // Until a heading is found, the place is the top of the first page; set_outline is only called
  // when there is a page.
  Found last{0, pages.empty() ? 0 : pages[0].getMediaBox().getArrayAsRectangle().ury};
  // A closed item's /Count, its descendant count, is set only when it has descendants and is added
  // to its parent's count, which already counted the item itself.
  auto close_one = [&] {
    Open done = open.back();
    open.pop_back();
    if (done.count) done.item.replaceKey("/Count", QPDFObjectHandle::newInteger(done.count));
    open.back().count += done.count;
  };
  for (std::size_t i = 0; i < headings.size(); ++i) {
    // An unfound heading (a formula, say) points where the one before it was.
    if (places[i]) last = *places[i];
    int level = std::clamp(headings[i].level, 1, 6);
    while (open.size() > 1 && open.back().level >= level) close_one();
    QPDFObjectHandle parent = open.back().item;
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(headings[i].text));
    item.replaceKey("/Parent", parent);
    // XYZ with a null left and zoom keeps the viewer's horizontal position and zoom and scrolls to
    // the found top, written with two decimals.
    item.replaceKey("/Dest", QPDFObjectHandle::newArray({pages[last.page].getObjectHandle(), QPDFObjectHandle::newName("/XYZ"),
                                                         QPDFObjectHandle::newNull(), QPDFObjectHandle::newReal(last.top, 2),
                                                         QPDFObjectHandle::newNull()}));
    // Siblings form a doubly linked list through /Prev and /Next, with the parent's /First and
    // /Last at its ends.
    if (parent.hasKey("/Last")) {
      QPDFObjectHandle previous = parent.getKey("/Last");
      previous.replaceKey("/Next", item);
      item.replaceKey("/Prev", previous);
    } else {
      parent.replaceKey("/First", item);
    }
    parent.replaceKey("/Last", item);
    ++open.back().count;
    open.push_back({item, level});
  }
  while (open.size() > 1) close_one();
  // For levels 1, 2, 2 the first item's count is 2 and the root's is 3, the total number of items.
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(open.back().count));
  QPDFObjectHandle catalog = pdf.getRoot();
  catalog.replaceKey("/Outlines", root);
  // Viewers open the file with the bookmarks shown.
  catalog.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
}

// Widths of the Helvetica characters a page number uses, in thousandths of the font size.
double helvetica_width(const std::string& text) {
  double w = 0;
  // "3 / 12" measures 3 × 556 + 3 × 278 = 2502.
  for (char c : text) w += (c >= '0' && c <= '9') ? 556 : 278;  // digits; space and slash
  return w;
}

constexpr double kNumberSize = 9;
constexpr double kNumberBaseline = 16;  // points above the page's foot, inside the narrow margin

void add_page_numbers(QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
  // One font object serves the numbers of all the pages.
  QPDFObjectHandle helvetica = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  const std::string total = std::to_string(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    QPDFPageObjectHelper& page = pages[i];
    // true makes a shared or inherited resource dictionary the page's own, so the font added below
    // reaches only this page.
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
      resources = QPDFObjectHandle::newDictionary();
      page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) {
      fonts = QPDFObjectHandle::newDictionary();
      resources.replaceKey("/Font", fonts);
    } else if (fonts.isIndirect()) {
      // An indirect font dictionary may be shared by other pages, so the page gets its own shallow
      // copy before a key is added.
      fonts = fonts.shallowCopy();
      resources.replaceKey("/Font", fonts);
    }
    std::string name = "/PenlumePageNumber";
    while (fonts.hasKey(name)) name += "X";
    fonts.replaceKey(name, helvetica);
    auto box = page.getMediaBox().getArrayAsRectangle();
    std::string text = std::to_string(i + 1) + " / " + total;
    // Centred on the media box: "3 / 12" at 9 pt is 2502 × 9 / 1000 ≈ 22.5 wide, so x is the
    // centre minus 11.26.
    double x = (box.llx + box.urx) / 2 - helvetica_width(text) * kNumberSize / 2000;
    // Drawn in 40% grey, kNumberBaseline above the box's foot. The text holds only digits, spaces
    // and a slash, so the literal string needs no escaping.
    std::string footer = "Q\nq\nBT\n" + name + " " + std::to_string(kNumberSize) + " Tf\n0.4 g\n" + std::to_string(x) + " " +
                         std::to_string(box.lly + kNumberBaseline) + " Td\n(" + text + ") Tj\nET\nQ\n";
    // The printed pages leave their own drawing state behind: theirs is closed before ours.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
    // The prepended q and the leading Q of the appended stream wrap the page's own drawing, so the
    // number starts from the default state whatever the page left set.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, footer), false);
  }
}

void set_title(QPDF& pdf, const std::string& title) {
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    // A missing document information dictionary is made and linked from the trailer.
    info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
}

// Pictures make a printed file large; past this it is left as printed.
constexpr std::uint64_t kLargestPdf = 1ull << 30;

}  // namespace

void finish_pdf(const std::string& path, const PdfFinish& how) {
  // Read like every named file: a FIFO or device at the path is refused, never waited on.
  const std::string printed = read_regular_file(path, kLargestPdf);
  QPDF pdf;
  // The path only names the input in qpdf's messages; the bytes come from memory.
  pdf.processMemoryFile(path.c_str(), printed.data(), printed.size());
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  // Bookmarks need the request, some headings and at least one page.
  const bool outline = how.outline && !how.headings.empty() && !pages.empty();
  Fonts fonts;
  std::vector<Glyph> glyphs;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    QPDFObjectHandle page_fonts = font_resources(pages[i]);
    // Fonts are read even when no bookmarks are made, since reading is what mends the radical maps
    // in the file.
    if (page_fonts.isDictionary())
      for (auto& [_, font] : page_fonts.ditems()) fonts.get(font);
    // Where the text stands matters only to the bookmarks; reading every page's drawing was most
    // of the finishing.
    if (!outline) continue;
    // The glyphs of all pages gather in page order into one list for heading_places.
    PageText text(fonts, page_fonts, i, glyphs);
    pages[i].filterContents(&text);
  }
  if (!how.title.empty()) set_title(pdf, how.title);
  if (outline) set_outline(pdf, pages, how.headings, heading_places(how.headings, glyphs));
  // Numbers are added after the text was read, so they never enter the heading search.
  if (how.page_numbers) add_page_numbers(pdf, pages);
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // The output is built in memory first, so a failing write leaves the file on disk untouched.
  writer.write();
  auto out = writer.getBufferSharedPointer();
  write_atomic(path, std::string_view(reinterpret_cast<const char*>(out->getBuffer()), out->getSize()));
}

}  // namespace penlume
