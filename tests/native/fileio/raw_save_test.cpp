/*
 * Tests the save_file command when the page sends the document text as a raw body. The path,
 * encoding, line ending, BOM and manual flag come in x-* headers, the path percent-encoded. The
 * body may be plain bytes, a sealed memory file, or empty with an x-ticket naming bytes held in
 * state.byte_tickets. The fixture builds a Request by hand, runs the registered save_file body and
 * parses its JSON answer, and rejection() turns a CommandError into its text.
 */
#include <gtest/gtest.h>

#include "fileio/document_read.h"
#include "fileio/version_queue.h"
#include "main/command_groups.h"
#include "main/paths.h"
#include "support/fake_shell.h"
#include "support/sealed_body.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// save_file with the text as raw bytes and its parameters in percent-encoded headers.
struct RawSave : ::testing::Test {
  TempHome home;
  // home is declared before state, so it is built first and the immediately called lambda can
  // place settings.json inside it.
  AppState state{home.path("data"), [this] {
                   Settings s;
                   s.path = home.path("data/settings.json");
                   return s;
                 }()};
  CommandTable table;
  testing::FakeShell shell;
  // Registering per test gives every test a table holding the document commands.
  void SetUp() override { register_document_commands(table); }
  // Saves queue versions behind their answers; the next test's folder must not receive them.
  void TearDown() override { settle_version_writes(); }

  json save(const std::string& body, std::map<std::string, std::string> headers) {
    return save(RawBytes(body), std::move(headers));
  }
  json save(RawBytes body, std::map<std::string, std::string> headers) {
    Request req;
    req.command = "save_file";
    req.raw = true;
    req.bytes = std::move(body);
    req.headers = std::move(headers);
    Call c{req, state, shell, Args(req)};
    return json::parse(table.find("save_file")->body(c).body);
  }
  // Returns the error text, or "<answered>" when the save did not reject, so tests can compare
  // both outcomes as strings.
  std::string rejection(const std::string& body, std::map<std::string, std::string> headers) {
    try {
      save(body, std::move(headers));
    } catch (const CommandError& e) {
      return e.what();
    }
    return "<answered>";
  }
};

// With no headers the save is utf8, LF, with no BOM. With crlf and bom it writes EF BB BF and CRLF
// line ends. For utf16le and gb18030 only the decoded read-back is checked. Each reply also
// carries the file's mtime after the save and an empty baseUrl.
TEST_F(RawSave, WritesTheBodyWithTheHeadersParameters) {
  const std::string text = "# 标题\n正文 \"quoted\" \\ back\n";
  struct Case {
    std::map<std::string, std::string> headers;
    std::string bytes, encoding, eol;
    bool bom;
  } cases[] = {
      {{}, text, "utf8", "lf", false},
      {{{"x-encoding", "utf8"}, {"x-eol", "crlf"}, {"x-bom", "1"}, {"x-manual", "1"}},
       "\xEF\xBB\xBF# 标题\r\n正文 \"quoted\" \\ back\r\n", "utf8", "crlf", true},
      {{{"x-encoding", "utf16le"}, {"x-bom", "1"}}, "", "utf16le", "lf", true},
      {{{"x-encoding", "gb18030"}, {"x-bom", "0"}, {"x-manual", "0"}}, "", "gb18030", "lf", false},
  };
  for (auto& c : cases) {
    fs::path doc = home.path("文件 " + c.encoding + c.eol + ".md");
    // The path has a space and non-ASCII letters, so it goes through percent_encode like the
    // page's headers.
    c.headers["x-path"] = percent_encode(doc.string());
    json reply = save(text, c.headers);
    EXPECT_EQ(reply, json({{"baseUrl", ""}, {"bom", c.bom}, {"encoding", c.encoding}, {"eol", c.eol},
                           {"mtime", file_mtime_ms(doc)}, {"path", doc.string()}}));
    if (!c.bytes.empty()) {
      EXPECT_EQ(TempHome::read(doc), c.bytes);
    }
    EXPECT_EQ(read_text_file(doc).content, text) << c.encoding;
  }
}

// Header faults are worded as JSON argument errors: a missing x-path reads as the missing field
// filePath, and an x-bom other than 0 or 1 as a type error. Nothing is written.
TEST_F(RawSave, RejectsWithTheJsonFormsTexts) {
  const std::string target = home.path("a.md").string();
  EXPECT_EQ(rejection("x", {}), "invalid args `args` for command `save_file`: missing field `filePath`");
  EXPECT_EQ(rejection("x", {{"x-path", target}, {"x-bom", "yes"}}),
            "invalid args `args` for command `save_file`: invalid type: string \"yes\", expected a boolean");
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(RawSave, BytesThatAreNotUtf8AreSavedWithReplacementCharacters) {
  fs::path doc = home.path("b.md");
  // The byte 0xFF is not UTF-8, so it is saved as U+FFFD (EF BF BD) between the kept "a" and "b".
  save(std::string("a\xFF" "b"), {{"x-path", doc.string()}});
  EXPECT_EQ(TempHome::read(doc), "a\xEF\xBF\xBD" "b");
}

// A long text comes from the page as a sealed memory file: it is read from the file whole, and
// mended like any other where it is not UTF-8.
TEST_F(RawSave, ATextThatCameAsASealedFileIsSavedWhole) {
  std::string text;
  // The text grows until it is at least 9 << 20 = 9437184 bytes.
  for (int i = 0; text.size() < (9u << 20); ++i) text += "## 第 " + std::to_string(i) + " 节\n正文，text。\n";
  struct Case {
    const char* what;
    std::string body, saved;
  } cases[] = {
      {"UTF-8", text, text},
      {"a stray byte at the end", text + "\xFF", text + "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    fs::path doc = home.path("sealed.md");
    EXPECT_EQ(save(testing::sealed_body(c.body), {{"x-path", percent_encode(doc.string())}})["path"], doc.string()) << c.what;
    // Compared with == inside EXPECT_TRUE, so a failure does not print both strings of about 9
    // MiB.
    EXPECT_TRUE(TempHome::read(doc) == c.saved) << c.what;
  }
}

// A large text comes in pieces under a ticket: the save takes the ticket's bytes, once.
TEST_F(RawSave, TakesTheTextAWriteTicketHolds) {
  // One piece plus 9 bytes means two pieces: piece 0 is full and piece 1 holds the last 9 bytes.
  // They are put in reverse order to show that they are placed by index.
  std::string text(ByteTickets::kPiece + 9, 'a');
  text.replace(text.size() - 9, 9, "# 结尾\n");
  fs::path doc = home.path("big.md");
  std::uint64_t ticket = state.byte_tickets.hold_write(text.size(), doc.string(), "");
  state.byte_tickets.put_piece(ticket, 1, std::string_view(text).substr(ByteTickets::kPiece));
  state.byte_tickets.put_piece(ticket, 0, std::string_view(text).substr(0, ByteTickets::kPiece));
  std::map<std::string, std::string> headers = {{"x-path", percent_encode(doc.string())}, {"x-ticket", std::to_string(ticket)}};
  EXPECT_EQ(save("", headers)["path"], doc.string());
  EXPECT_EQ(TempHome::read(doc), text);
  // The ticket's bytes were taken by the first save, so the same ticket again rejects with the
  // same message as a missing piece.
  EXPECT_EQ(rejection("", headers), "传输已中断，请重试");

  // Holds only piece 0 of the two the size needs.
  std::uint64_t half = state.byte_tickets.hold_write(text.size(), doc.string(), "");
  state.byte_tickets.put_piece(half, 0, std::string_view(text).substr(0, ByteTickets::kPiece));
  struct Case {
    const char* what;
    std::string ticket, error;
  } cases[] = {
      {"a piece missing", std::to_string(half), "传输已中断，请重试"},
      {"no number", "1x", "invalid args `args` for command `save_file`: x-ticket is not a ticket"},
  };
  std::string before = TempHome::read(doc);
  for (const auto& c : cases) {
    EXPECT_EQ(rejection("", {{"x-path", percent_encode(doc.string())}, {"x-ticket", c.ticket}}), c.error) << c.what;
  }
  // Neither rejected save touched the file the first save wrote.
  EXPECT_EQ(TempHome::read(doc), before);
}

}  // namespace
}  // namespace penlume
