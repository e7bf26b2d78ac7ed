/*
 * Drives the export commands through CommandApp. write_binary takes a raw body and a
 * percent-encoded x-path header, and read_binary answers with bytes held in a memory file.
 * stat_file gives mtime and size or null, and write_text writes JSON text. Large files move in
 * pieces under a ByteTickets ticket. With a root given, writes and looks stay below it and go
 * through no link beneath it, and failures carry the system's text with its os error number.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "main/byte_tickets.h"
#include "main/command_groups.h"
#include "main/paths.h"
#include "support/command_app.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;

// The EINVAL text, expected for bad paths, FIFOs and NUL bytes.
const std::string kInvalid = "Invalid argument (os error 22)";

TEST(BinaryCommands, WriteReadAndStat) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  // Nine bytes including a NUL and 0xFF, with the length given so the NUL does not end the string.
  std::string bytes("\0\xff\x01 bytes", 9);
  fs::path target = home.path("new/sub/out.bin");
  // new/sub does not exist yet; write_binary creates it.
  auto written = app.raw("write_binary", bytes, {{"x-path", percent_encode(target.string())}});
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(testing::TempHome::read(target), bytes);
  // A write answers exactly what stat_file reports for the file afterwards.
  EXPECT_EQ(written.value(), (json{{"mtime", file_mtime_ms(target)}, {"size", 9}}));
  EXPECT_EQ(app.call("stat_file", {{"path", target.string()}}).value(), written.value());

  auto read = app.call("read_binary", {{"path", target.string()}});
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.reply.kind, Reply::Kind::Bytes);
  EXPECT_EQ(read.bytes(), bytes);
  home.write("empty", "");
  // An empty file answers an empty byte reply, not a failure.
  EXPECT_EQ(app.call("read_binary", {{"path", home.path("empty").string()}}).bytes(), "");

  auto text = app.call("write_text", {{"path", home.path("out.html").string()}, {"content", "<p>中\r\n</p>"}});
  ASSERT_TRUE(text.ok);
  // write_text answers null and keeps the CRLF as given.
  EXPECT_EQ(text.reply.body, "null");
  EXPECT_EQ(testing::TempHome::read(home.path("out.html")), "<p>中\r\n</p>");
  // write_binary's content comes only from a raw body, so JSON arguments are refused.
  EXPECT_FALSE(app.call("write_binary", {{"path", "x"}}).ok);  // a JSON body is no file
}

TEST(BinaryCommands, ReadsAreCopiedIntoAMemoryFileAndStayAsRead) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{3} << 20}) {
    std::string bytes(size, '\0');
    // A pattern that varies with i, so a shifted or dropped byte shows.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    fs::path file = home.write("in-" + std::to_string(size), bytes);
    auto read = app.call("read_binary", {{"path", file.string()}});
    ASSERT_TRUE(read.ok) << size << ": " << read.error;
    EXPECT_EQ(read.reply.kind, Reply::Kind::Bytes);
    // Every read, even of zero bytes, comes in a memory file of exactly the file's size.
    ASSERT_TRUE(read.reply.file) << size;
    EXPECT_EQ(read.reply.file->size(), size);
    EXPECT_EQ(read.bytes(), bytes) << size;
    // The file changed after the read is not what was answered.
    home.write("in-" + std::to_string(size), "changed");
    EXPECT_EQ(read.bytes(), bytes) << size;
  }
}

TEST(BinaryCommands, FailuresCarryTheSystemText) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  // The FIFO lets reads and writes meet a special file rather than a regular one.
  ASSERT_EQ(::mkfifo(home.path("fifo").c_str(), 0644), 0);
  fs::path big = home.write("big.bin", "");
  // resize_file makes the 65 MiB file without writing its bytes.
  fs::resize_file(big, (65ull << 20));
  fs::create_directories(home.path("folder"));
  struct Case {
    const char* what;
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {"a folder that does not exist", "write_text",
       {{"path", home.path("missing/out.html").string()}, {"content", "x"}}, "No such file or directory (os error 2)"},
      {"a FIFO is refused at once", "read_binary", {{"path", home.path("fifo").string()}}, kInvalid},
      {"a FIFO is never written", "write_text", {{"path", home.path("fifo").string()}, {"content", "x"}},
       "No such device or address (os error 6)"},
      {"past 64 MiB", "read_binary", {{"path", big.string()}}, "File too large (os error 27)"},
      {"a folder", "read_binary", {{"path", home.path("folder").string()}}, "Is a directory (os error 21)"},
  };
  // Each failure must match the system text exactly, os error number included.
  for (const auto& c : cases) {
    auto a = app.call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.error, c.error) << c.what;
  }
  // For a folder, a missing path and a FIFO, stat_file answers null rather than failing.
  for (const char* path : {"folder", "missing", "fifo"}) {
    auto a = app.call("stat_file", {{"path", home.path(path).string()}});
    ASSERT_TRUE(a.ok) << path;
    EXPECT_EQ(a.reply.body, "null") << path;
  }
}

// Every file and link below a folder, as the test left it or the commands changed it.
std::vector<std::string> entries_below(const fs::path& dir) {
  std::vector<std::string> out;
  // recursive_directory_iterator does not enter linked folders by default, so each link is listed
  // once with its target.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), dir).string();
    if (it->is_symlink()) rel += " -> " + fs::read_symlink(it->path()).string();
    out.push_back(rel);
  }
  // Sorted so lists taken before and after compare regardless of directory order.
  std::sort(out.begin(), out.end());
  return out;
}

// A synced folder holding what a user's folder may hold beside its files: links to files and
// folders outside (dangling or not, relative or absolute), a FIFO, a folder and a file where a
// server's path wants a folder. Writes below the root go through none of them.
struct BelowTheRoot : ::testing::Test {
  testing::TempHome home;
  testing::CommandApp app{home.path("data"), register_export_commands};
  fs::path root = home.path("notes");
  fs::path outside = home.path("outside");

  // link.md and gone point at nothing. live.md and absolute.md reach a real file outside, by
  // relative and absolute target, and linked and real/up reach folders outside.
  void SetUp() override {
    home.write("notes/plain.md", "plain");
    home.write("notes/real/file.md", "kept");
    home.write("outside/target.md", "outside");
    fs::create_directories(outside / "dir");
    fs::create_directories(root / "folder.md");
    fs::create_symlink("../outside/autostart.desktop", root / "link.md");
    fs::create_symlink("../outside/target.md", root / "live.md");
    fs::create_symlink(outside / "target.md", root / "absolute.md");
    fs::create_symlink("../outside/dir", root / "linked");
    fs::create_symlink("../outside/none", root / "gone");
    fs::create_symlink("../../outside", root / "real/up");
    ASSERT_EQ(::mkfifo((root / "fifo.md").c_str(), 0644), 0);
  }

  testing::Answer write(const std::string& rel, const std::string& bytes = "server bytes") {
    // A leading slash means an absolute path, used as is; other names are taken below root.
    std::string path = rel.front() == '/' ? rel : root.string() + "/" + rel;
    // Both headers are percent-encoded, the form write_binary reads.
    return app.raw("write_binary", bytes, {{"x-path", percent_encode(path)}, {"x-root", percent_encode(root.string())}});
  }
  json look(const std::string& rel) {
    auto a = app.call("stat_file", {{"path", root.string() + "/" + rel}, {"root", root.string()}});
    EXPECT_TRUE(a.ok) << rel << ": " << a.error;
    // After the EXPECT has recorded a failed look, it returns null json.
    return a.ok ? a.value() : json();
  }
};

// What stat_file with a root answers when something it must not go through stands at or above the
// name.
const json kTaken = {{"refused", "taken"}};
// What stat_file answers for a name no folder can hold.
const json kName = {{"refused", "name"}};
const std::string kLoop = "Too many levels of symbolic links (os error 40)";
const std::string kNotDir = "Not a directory (os error 20)";

TEST_F(BelowTheRoot, NothingIsWrittenThroughALinkAndWhatStandsInTheWayIsTaken) {
  const auto outside_before = entries_below(outside);
  const auto root_before = entries_below(root);
  struct Case {
    const char* rel;
    json seen;          // stat_file with the root
    std::string error;  // write_binary with the root
  } cases[] = {
      {"link.md", kTaken, kLoop},
      {"live.md", kTaken, kLoop},
      {"absolute.md", kTaken, kLoop},
      {"linked/x.md", kTaken, kNotDir},
      {"linked/new/x.md", kTaken, kNotDir},
      {"gone/x.md", kTaken, kNotDir},
      {"real/up/x.md", kTaken, kNotDir},
      {"fifo.md", kTaken, kInvalid},
      {"fifo.md/x.md", kTaken, kNotDir},
      {"folder.md", kTaken, "Is a directory (os error 21)"},
      {"plain.md/x.md", kTaken, kNotDir},
  };
  // A link or FIFO at the last name gives ELOOP or EINVAL, and a folder gives EISDIR. A link, FIFO
  // or file where a folder is needed gives ENOTDIR.
  for (const auto& c : cases) {
    EXPECT_EQ(look(c.rel), c.seen) << c.rel;
    auto w = write(c.rel);
    EXPECT_FALSE(w.ok) << c.rel;
    EXPECT_EQ(w.error, c.error) << c.rel;
  }
  // Neither tree gained, lost or retargeted an entry, and the linked file kept its bytes.
  EXPECT_EQ(entries_below(outside), outside_before);
  EXPECT_EQ(entries_below(root), root_before);
  EXPECT_EQ(testing::TempHome::read(outside / "target.md"), "outside");
}

TEST_F(BelowTheRoot, PathsThatLeaveTheRootAreRefused) {
  const auto outside_before = entries_below(outside);
  // Parent segments, a "./" segment, an empty segment and a trailing slash are refused even where
  // the path would still end below the root.
  for (const std::string rel : {"../outside/x.md", "real/../../outside/x.md", "./x.md", "a//x.md", "x.md/"}) {
    auto w = write(rel);
    EXPECT_EQ(w.error, kInvalid) << rel;
    auto s = app.call("stat_file", {{"path", root.string() + "/" + rel}, {"root", root.string()}});
    EXPECT_EQ(s.error, kInvalid) << rel;
  }
  EXPECT_EQ(write(outside.string() + "/x.md").error, kInvalid) << "a path beside the root";
  // notes2 begins with the root's text but is not below it.
  EXPECT_EQ(write(root.string() + "2/x.md").error, kInvalid) << "a sibling sharing the root's name";
  EXPECT_EQ(entries_below(outside), outside_before);
  EXPECT_FALSE(fs::exists(home.path("notes2")));
}

TEST_F(BelowTheRoot, NamesTheFolderCannotTakeAreToldApart) {
  const std::string longest(255, 'n');  // the temporary's name is short whatever the target's
  const std::string too_long(256, 'n');
  // 255 bytes is the longest name the usual Linux filesystems take. 256 or more bytes, or a name
  // holding NUL, is refused as a name.
  EXPECT_EQ(look(longest), nullptr);
  EXPECT_EQ(look(too_long), kName);
  EXPECT_EQ(look(std::string(300, 'n')), kName);
  EXPECT_EQ(look(std::string(300, 'n') + "/x.md"), kName);
  EXPECT_EQ(look(std::string("a\0b.md", 6)), kName);
  EXPECT_TRUE(write(longest).ok);
  // The write fails with the system's ENAMETOOLONG text, not the refused answer.
  EXPECT_EQ(write(std::string(300, 'n')).error, "File name too long (os error 36)");
  EXPECT_EQ(write(std::string("a\0b.md", 6)).error, kInvalid);
}

TEST_F(BelowTheRoot, FilesAreMadeAndReplacedThroughRealFoldersAndALinkedRoot) {
  // Null means nothing is there yet and nothing blocks making it.
  EXPECT_EQ(look("new/deep/x.md"), nullptr);
  auto made = write("new/deep/x.md", "fresh");
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_EQ(testing::TempHome::read(root / "new/deep/x.md"), "fresh");
  EXPECT_EQ(made.value(), look("new/deep/x.md"));
  EXPECT_EQ(made.value(), (json{{"mtime", file_mtime_ms(root / "new/deep/x.md")}, {"size", 5}}));

  ::chmod((root / "real/file.md").c_str(), 0640);
  ASSERT_TRUE(write("real/file.md", "replaced").ok);
  EXPECT_EQ(testing::TempHome::read(root / "real/file.md"), "replaced");
  EXPECT_EQ(fs::status(root / "real/file.md").permissions(), fs::perms(0640));

  // The user's folder may itself be a link: the root is theirs and followed.
  fs::create_symlink(root, home.path("via"));
  auto through = app.raw("write_binary", "via the root",
                         {{"x-path", percent_encode(home.path("via/real/v.md").string())},
                          {"x-root", percent_encode(home.path("via").string())}});
  ASSERT_TRUE(through.ok) << through.error;
  EXPECT_EQ(testing::TempHome::read(root / "real/v.md"), "via the root");
}

TEST(BinaryCommands, NulInAPathIsRefusedNotCutShort) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  home.write("a.md", "keep");
  // A NUL then ".png", so a path cut at the NUL would name the existing a.md.
  std::string cut = home.path("a.md").string() + std::string("\0.png", 5);
  std::string encoded = percent_encode(home.path("a.md").string()) + "%00.png";
  struct Case {
    const char* what;
    testing::Answer answer;
  } cases[] = {
      {"write_text", app.call("write_text", {{"path", cut}, {"content", "lost"}})},
      {"read_binary", app.call("read_binary", {{"path", cut}})},
      {"stat_file", app.call("stat_file", {{"path", cut}})},
      {"inline_images", app.call("inline_images", {{"html", ""}, {"docPath", cut}})},
      {"write_binary x-path", app.raw("write_binary", "lost", {{"x-path", encoded}})},
      {"save_image x-doc", app.raw("save_image", "lost", {{"x-doc", encoded}, {"x-name", "a.png"}})},
      {"save_image x-name", app.raw("save_image", "lost", {{"x-doc", percent_encode(home.path("d.md").string())},
                                                           {"x-name", "a.md%00.png"}})},
  };
  // Every entry point, whether JSON argument or percent-decoded header, refuses with EINVAL
  // instead of acting on the text before the NUL.
  for (const auto& c : cases) {
    EXPECT_FALSE(c.answer.ok) << c.what;
    EXPECT_EQ(c.answer.error, kInvalid) << c.what;
  }
  EXPECT_EQ(testing::TempHome::read(home.path("a.md")), "keep");
  // save_image would make an assets folder beside its document, and none appeared.
  EXPECT_FALSE(fs::exists(home.path("assets")));
}

// Pieces of a large file, taken out of order: the same bytes as the file, and the ticket
// ends with the last one.
TEST(BinaryCommands, LargeReadsComeInPiecesUnderOneTicket) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  // Two full pieces and 123 bytes, so pieces 0 to 2.
  std::string bytes(2 * ByteTickets::kPiece + 123, '\0');
  // The i / 4099 term keeps the pattern from repeating every 256 bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4099);
  fs::path big = home.write("big.bin", bytes);
  home.write("small.bin", "small");

  // A file that fits one piece comes back at once as bytes, with no ticket.
  auto small = app.call("read_binary_begin", {{"path", home.path("small.bin").string()}});
  ASSERT_TRUE(small.ok) << small.error;
  EXPECT_EQ(small.reply.kind, Reply::Kind::Bytes);
  EXPECT_EQ(small.reply.body, "small");

  auto begun = app.call("read_binary_begin", {{"path", big.string()}});
  ASSERT_TRUE(begun.ok) << begun.error;
  json t = begun.value();
  EXPECT_EQ(t["size"], bytes.size());
  // The ticket answer gives the total size and the piece length used to place each piece.
  EXPECT_EQ(t["piece"], ByteTickets::kPiece);
  std::string joined(bytes.size(), '\0');
  // Out of order and with piece 0 asked twice; repeats are served until every piece has been read.
  for (int index : {2, 0, 0, 1}) {
    auto piece = app.call("read_binary_piece", {{"ticket", t["ticket"]}, {"index", index}});
    ASSERT_TRUE(piece.ok) << index << ": " << piece.error;
    // Piece index starts at index * kPiece, and the last one is 123 bytes.
    joined.replace(index * ByteTickets::kPiece, piece.reply.body.size(), piece.reply.body);
  }
  EXPECT_EQ(joined, bytes);
  auto after = app.call("read_binary_piece", {{"ticket", t["ticket"]}, {"index", 0}});
  // Piece 1 completed the set, so the ticket is gone and another request is refused.
  EXPECT_EQ(after.error, "传输已中断，请重试");
}

TEST(BinaryCommands, LargeWritesLandWholeOrNotAtAll) {
  testing::TempHome home;
  testing::CommandApp app(home.path("data"), register_export_commands);
  // One full piece and five more bytes ending in z, so a lost tail would show.
  std::string bytes(ByteTickets::kPiece + 5, 'a');
  bytes.back() = 'z';
  fs::path target = home.path("new/out.bin");
  // Opens a write ticket for path and size, optionally below a root under home, and returns the
  // ticket number.
  auto begin = [&](const fs::path& path, std::size_t size, const char* root = nullptr) {
    json args = {{"path", path.string()}, {"size", size}};
    if (root) args["root"] = home.path(root).string();
    return app.call("write_binary_begin", args).value()["ticket"];
  };
  auto put = [&](const json& ticket, int index, std::string piece) {
    // Each piece goes as a raw body, with ticket and index as decimal text in headers.
    return app.raw("write_binary_piece", std::move(piece),
                   {{"x-ticket", std::to_string(ticket.get<std::uint64_t>())}, {"x-index", std::to_string(index)}});
  };

  json ticket = begin(target, bytes.size());
  // Piece 1 goes first: order is free as long as every piece arrives before the end.
  ASSERT_TRUE(put(ticket, 1, bytes.substr(ByteTickets::kPiece)).ok);
  ASSERT_TRUE(put(ticket, 0, bytes.substr(0, ByteTickets::kPiece)).ok);
  auto ended = app.call("write_binary_end", {{"ticket", ticket}});
  ASSERT_TRUE(ended.ok) << ended.error;
  // The end answers like write_binary, with the new file's mtime and size.
  EXPECT_EQ(ended.value(), (json{{"mtime", file_mtime_ms(target)}, {"size", bytes.size()}}));
  EXPECT_EQ(testing::TempHome::read(target), bytes);

  struct Case {
    const char* what;
    std::function<testing::Answer(const json&)> step;
    std::string error;
  } cases[] = {
      {"a piece of the wrong length", [&](const json& t) { return put(t, 0, "short"); }, "参数不对：index"},
      {"a piece past the end", [&](const json& t) { return put(t, 2, "x"); }, "参数不对：index"},
      {"an end with a piece missing",
       [&](const json& t) {
         // Only piece 0 is sent before the end.
         put(t, 0, bytes.substr(0, ByteTickets::kPiece));
         return app.call("write_binary_end", {{"ticket", t}});
       },
       "传输已中断，请重试"},
      {"a dropped ticket",
       [&](const json& t) {
         // After drop_ticket, a piece gets the same text as an end with a piece missing.
         app.call("drop_ticket", {{"ticket", t}});
         return put(t, 1, "z");
       },
       "传输已中断，请重试"},
  };
  fs::path untouched = home.write("kept.bin", "kept");
  // Each case opens a fresh ticket on kept.bin, so any partial write would show there as changed
  // bytes.
  for (const auto& c : cases) {
    auto a = c.step(begin(untouched, bytes.size()));
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.error, c.error) << c.what;
  }
  EXPECT_EQ(testing::TempHome::read(untouched), "kept");

  // Below a root, the end writes as write_binary does: never out of it.
  fs::create_directories(home.path("root"));
  // elsewhere.bin lies beside root, not in it. Begin and the piece are accepted, and only the end
  // refuses.
  json outside = begin(home.path("elsewhere.bin"), 1, "root");
  ASSERT_TRUE(put(outside, 0, "x").ok);
  EXPECT_EQ(app.call("write_binary_end", {{"ticket", outside}}).error, kInvalid);
  EXPECT_FALSE(fs::exists(home.path("elsewhere.bin")));

  // 2 GiB is refused at begin, before any piece is sent.
  auto huge = app.call("write_binary_begin", {{"path", target.string()}, {"size", 2ull << 30}});
  EXPECT_EQ(huge.error, "File too large (os error 27)");
}

// A page that gives up leaves its ticket: only the newest few are held.
TEST(BinaryCommands, AbandonedTicketsAreLetGo) {
  ByteTickets tickets;
  // The first ticket, then kMostHeld newer ones.
  std::uint64_t first = tickets.hold_write(1, "a", "");
  for (std::size_t i = 0; i < ByteTickets::kMostHeld; ++i) tickets.hold_write(1, "b", "");
  // The first ticket has been let go, so its piece is refused.
  EXPECT_THROW(tickets.put_piece(first, 0, "x"), CommandError);
}

}  // namespace
}  // namespace penlume
