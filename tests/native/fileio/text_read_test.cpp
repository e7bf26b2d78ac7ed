/*
 * Checks how file bytes are decoded into UTF-8 text with LF line ends, how files are read from
 * disk, and how text is encoded back into bytes. decode_text_bytes yields a TextFile with an
 * encoding name, a mark flag, an eol and the content. read_text_file adds checks on the file and
 * reports refusals as std::system_error codes. encode_text takes the same four fields back to
 * bytes. Each table runs in one loop, and every failure message names its case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fileio/document_read.h"
#include "fileio/line_ends.h"
#include "fileio/text_encode.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
using testing::TempHome;

// N - 1 drops the literal's closing NUL but keeps embedded ones: Bytes("\xFF\xFE\x00\x00") is 4
// bytes, where the const char* constructor would stop after 2.
template <std::size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// Without a mark, any byte that is not valid UTF-8 sends the whole file to gb18030, with a
// replacement where a byte fails to decode; a mark fixes the encoding, so only the bad byte is
// replaced. crlf wins only when CR LF pairs outnumber bare LFs, so a tie gives lf. A lone CR
// counts for neither side, yet it still becomes LF in the content.
TEST(TextDetection, ChoosesEncodingMarkAndLineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
    bool bom;
    const char* eol;
    std::string content;
  } cases[] = {
      {"empty", "", "utf8", false, "lf", ""},
      {"UTF-8 mark only", "\xEF\xBB\xBF", "utf8", true, "lf", ""},
      {"UTF-16LE mark only", "\xFF\xFE", "utf16le", true, "lf", ""},
      {"UTF-16BE mark only", "\xFE\xFF", "utf16be", true, "lf", ""},
      {"two bytes of the UTF-8 mark", "\xEF\xBB", "gb18030", false, "lf", "\xE9\x94\x98"},
      {"UTF-32LE mark reads as UTF-16LE", Bytes("\xFF\xFE\x00\x00"), "utf16le", true, "lf", Bytes("\x00")},
      {"one byte 0xFF", "\xFF", "gb18030", false, "lf", "\xEF\xBF\xBD"},
      {"stray 0xFF turns the whole file to gb18030", "\xE4\xB8\xAD\xFF", "gb18030", false, "lf",
       "\xE6\xB6\x93\xEF\xBF\xBD"},
      {"the same with a UTF-8 mark keeps its text", "\xEF\xBB\xBF\xE4\xB8\xAD\xFF", "utf8", true, "lf",
       "\xE4\xB8\xAD\xEF\xBF\xBD"},
      {"odd UTF-16LE ends in a replacement", Bytes("\xFF\xFE" "a\0b"), "utf16le", true, "lf", "a\xEF\xBF\xBD"},
      {"UTF-16BE with CR LF", Bytes("\xFE\xFF\0a\0\r\0\n\0b"), "utf16be", true, "crlf", "a\nb"},
      {"two pairs beat one LF", "a\r\nb\nc\r\n", "utf8", false, "crlf", "a\nb\nc\n"},
      {"a tie gives lf", "a\r\nb\n", "utf8", false, "lf", "a\nb\n"},
      {"lone CRs are not counted", "a\rb\rc", "utf8", false, "lf", "a\nb\nc"},
      {"CR CR LF", "a\r\r\nb", "utf8", false, "crlf", "a\n\nb"},
      {"gb18030 text with CR LF", "\xD6\xD0\r\n\xCE\xC4", "gb18030", false, "crlf", "\xE4\xB8\xAD\n\xE6\x96\x87"},
  };
  for (const auto& c : cases) {
    TextFile f = decode_text_bytes(c.bytes);
    EXPECT_EQ(f.encoding, c.encoding) << c.name;
    EXPECT_EQ(f.bom, c.bom) << c.name;
    EXPECT_EQ(f.eol, c.eol) << c.name;
    EXPECT_EQ(f.content, c.content) << c.name;
    // size is the count of input bytes, mark included, not the length of the content.
    EXPECT_EQ(f.size, c.bytes.size()) << c.name;
  }
}

// read_text_file follows a symbolic link to its regular file and refuses everything else. A FIFO
// with no writer would block an ordinary read open, so this case would hang if the FIFO were
// opened; it must fail with EINVAL instead.
TEST(TextDetection, ReadsOnlyRegularFiles) {
  TempHome home;
  auto file = home.write("a.md", "\xEF\xBB\xBFhi\r\n");
  TextFile f = read_text_file(file);
  EXPECT_EQ(f.content, "hi\n");
  // 7 bytes: the three-byte mark, h, i, CR and LF.
  EXPECT_EQ(f.size, 7u);

  std::filesystem::create_symlink(file, home.path("link.md"));
  EXPECT_EQ(read_text_file(home.path("link.md")).content, "hi\n");

  ASSERT_EQ(::mkfifo(home.path("fifo.md").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::filesystem::path path;
    int error;
  } cases[] = {
      {"missing", home.path("none.md"), ENOENT},
      {"folder", home.root(), EISDIR},
      {"FIFO, never opened for a blocking read", home.path("fifo.md"), EINVAL},
      {"device", "/dev/zero", EINVAL},
      {"NUL inside the path", std::string("a.md\0/etc/passwd", 16), EINVAL},
  };
  for (const auto& c : cases) {
    try {
      read_text_file(c.path);
      // Reaching this line means the read threw nothing.
      ADD_FAILURE() << c.name << " was read";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.error) << c.name;
    }
  }
}

// LF becomes CR LF only when eol is exactly "crlf"; existing pairs and a trailing lone CR are
// kept. An unknown encoding name writes UTF-8 and honours the mark, gbk writes gb18030 with no
// mark even when one is asked for, and a character gb18030 cannot map is written as a decimal
// character reference.
TEST(EncodeText, WritesMarksLineEndsAndEncodings) {
  struct Case {
    const char* name;
    std::string text, encoding;
    bool bom;
    std::string eol, bytes;
  } cases[] = {
      {"UTF-8 plain", "a\nb", "utf8", false, "lf", "a\nb"},
      {"UTF-8 with a mark", "a", "utf8", true, "lf", "\xEF\xBB\xBF" "a"},
      {"unknown name writes UTF-8", "a", "latin1", true, "lf", "\xEF\xBB\xBF" "a"},
      {"crlf does not double pairs", "a\r\nb\nc\r", "utf8", false, "crlf", "a\r\nb\r\nc\r"},
      {"CRLF in capitals converts nothing", "a\nb", "utf8", false, "CRLF", "a\nb"},
      {"UTF-16LE with a mark", "a\n", "utf16le", true, "crlf", Bytes("\xFF\xFE" "a\0\r\0\n\0")},
      {"UTF-16BE without a mark", "a", "utf16be", false, "lf", Bytes("\0a")},
      {"gbk writes gb18030 and no mark", "\xE4\xB8\xAD\xF0\x9F\x98\x80", "gbk", true, "lf",
       "\xD6\xD0\x94\x39\xFC\x36"},
      {"unmappable becomes a reference", "\xEE\x97\xA5", "gb18030", false, "lf", "&#58853;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_text(c.text, c.encoding, c.bom, c.eol), c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace penlume
