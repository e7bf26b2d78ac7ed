/*
 * Tests the document commands: open_path, open_paths, held_texts and save_file. The fixture calls
 * each command body straight from the command table on the test thread, then runs the reply's
 * after hook before parsing the answer, so deferred work such as writing the recent list is done
 * before the checks. Assertions cover the answered record, the texts remembered in known_contents,
 * and the recent and lastFile settings. One test drives a Dispatcher to see when settings.json is
 * written relative to each answer. The save tests cover encodings, symlinks, failure text, a full
 * tmpfs, a writer killed mid-rewrite with a history snapshot behind it, and argument parsing.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "fileio/document_read.h"
#include "fileio/history_store.h"
#include "fileio/now_ms.h"
#include "fileio/version_queue.h"
#include "main/command_groups.h"
#include "main/json_parse.h"
#include "main/paths.h"
#include "support/fake_shell.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// Calls open_path and save_file as the dispatcher does, on this thread.
struct Documents : ::testing::Test {
  TempHome home;
  // The settings path is set inside an immediately invoked lambda, so settings.json lives under
  // the same data folder the state was given.
  AppState state{home.path("data"), [this] {
                   Settings s;
                   s.path = home.path("data/settings.json");
                   return s;
                 }()};
  CommandTable table;
  testing::FakeShell shell;
  void SetUp() override { register_document_commands(table); }
  // Saves queue versions behind their answers; the next test's folder must not receive them.
  void TearDown() override { settle_version_writes(); }

  // Mirrors the dispatcher: find the command, run its body, then run any after hook before the
  // answer is read. The command must be registered, because the result of find is dereferenced
  // unchecked. A body that is not JSON makes the parse throw.
  json call(const std::string& name, json args, std::set<std::string> repeated_keys = {}) {
    Request req;
    req.command = name;
    req.args = std::move(args);
    req.repeated_keys = std::move(repeated_keys);
    Call c{req, state, shell, Args(req)};
    Reply r = table.find(name)->body(c);
    if (r.after) r.after();
    return json::parse(r.body);
  }
  // Gives back the CommandError text, or the sentinel "<answered>" when the command succeeds;
  // other exception types pass through to the test.
  std::string rejection(const std::string& name, json args, std::set<std::string> repeated_keys = {}) {
    try {
      call(name, std::move(args), std::move(repeated_keys));
    } catch (const CommandError& e) {
      return e.what();
    }
    return "<answered>";
  }
  std::string known(const std::string& path) {
    return state.known_contents.with([&](auto& k) { return k.count(path) ? k.at(path) : "<none>"; });
  }
  // Returns a null json when the key is absent, so "never written" and "written as null" look the
  // same to callers.
  json settings(const char* key) {
    return state.settings.with([&](Settings& s) { return s.values.value(key, json()); });
  }
};

TEST_F(Documents, OpenPathAnswersTheRecordAndRemembersIt) {
  // The bytes are a UTF-16LE byte order mark followed by "hi\r\n" in UTF-16LE, ten bytes in all,
  // so the expected record is content "hi\n", eol crlf, bom true and size 10.
  fs::path doc = home.write("docs/a.md", std::string("\xFF\xFEh\0i\0\r\0\n\0", 10));
  const fs::path cwd = fs::current_path();
  // Opening by a relative name from inside docs must still answer and remember the absolute path;
  // the working directory is restored before the second open.
  fs::current_path(home.path("docs"));
  json first = call("open_path", {{"path", "a.md"}});
  fs::current_path(cwd);
  json again = call("open_path", {{"path", doc.string()}});

  // Comparing dumps also checks the key order; mtime is copied from the answer itself because it
  // depends on the file.
  EXPECT_EQ(first.dump(), json({{"baseUrl", ""}, {"bom", true}, {"content", "hi\n"}, {"encoding", "utf16le"},
                                {"eol", "crlf"}, {"mtime", first["mtime"]}, {"path", doc.string()}, {"size", 10}})
                              .dump());
  // The mtime must be in milliseconds since the epoch; a value in seconds would be far below this
  // bound.
  EXPECT_GT(first["mtime"].get<std::uint64_t>(), 1'600'000'000'000u);
  EXPECT_EQ(again["path"], first["path"]);
  // Opening the same file by a relative path and then by an absolute path leaves a single
  // remembered entry.
  EXPECT_EQ(state.known_contents.with([](auto& k) { return k.size(); }), 1u);
  EXPECT_EQ(known(doc.string()), "hi\n");
  EXPECT_EQ(settings("recent"), json::array({doc.string()}));
  EXPECT_EQ(settings("lastFile"), doc.string());
}

TEST_F(Documents, OpenPathFailuresCarryTheSystemText) {
  // Opening a FIFO is expected to fail with EINVAL rather than block.
  ASSERT_EQ(::mkfifo(home.path("pipe.md").c_str(), 0600), 0);
  struct Case {
    std::string path, message;
  } cases[] = {
      {home.path("missing.md").string(), "打开失败：No such file or directory (os error 2)"},
      {home.root().string(), "打开失败：Is a directory (os error 21)"},
      {home.path("pipe.md").string(), "打开失败：Invalid argument (os error 22)"},
      {std::string("a.md\0b", 6), "打开失败：Invalid argument (os error 22)"},
  };
  // The last case holds an embedded NUL byte, six characters in all, and is refused as an invalid
  // argument.
  for (const auto& c : cases) EXPECT_EQ(rejection("open_path", {{"path", c.path}}), c.message) << c.path;
  // Failed opens remember no text and add nothing to recent.
  EXPECT_EQ(state.known_contents.with([](auto& k) { return k.size(); }), 0u);
  EXPECT_TRUE(settings("recent").is_null() || settings("recent").empty());
}

TEST_F(Documents, OpenPathsAnswersEachInItsPlaceAndWritesTheRecentListOnce) {
  fs::path a = home.write("docs/a.md", "# a\n");
  fs::path b = home.write("docs/b.md", "# b\r\n");
  const std::string missing = home.path("docs/missing.md").string();
  // The missing file sits between two good ones, so each answer must keep its own position in the
  // array.
  json docs = call("open_paths", {{"paths", {a.string(), missing, b.string()}}});

  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0]["path"], a.string());
  // A failed entry is an object holding only error, with the same text open_path would give.
  EXPECT_EQ(docs[1].dump(), json({{"error", "打开失败：No such file or directory (os error 2)"}}).dump());
  // CRLF text is answered with LF line ends, and the original style is reported in eol.
  EXPECT_EQ(docs[2]["content"], "# b\n");
  EXPECT_EQ(docs[2]["eol"], "crlf");
  EXPECT_EQ(known(a.string()), "# a\n");
  EXPECT_EQ(known(b.string()), "# b\n");
  // The last one opened stands first, as after one open_path each.
  EXPECT_EQ(settings("recent"), json::array({b.string(), a.string()}));
  EXPECT_EQ(settings("lastFile"), b.string());
  // The after hook has already run, so the file on disk holds the same list as memory.
  json file = json::parse(home.read(home.path("data/settings.json")));
  EXPECT_EQ(file["recent"], json::array({b.string(), a.string()}));
}

// Only the last one opened comes with its text; the others' texts wait under one ticket, as they
// were read at the call, whatever happens to their files after it.
TEST_F(Documents, OpenPathsHoldsTheTextsOfAllButTheLastOpenedUnderOneTicket) {
  fs::path a = home.write("docs/a.md", "# 甲\r\nend\r\n");
  fs::path empty = home.write("docs/empty.md", "");
  fs::path c = home.write("docs/c.md", std::string("\xFF\xFE") + std::string("c\0\n\0", 4));
  fs::path shown = home.write("docs/shown.md", "shown\n");
  const std::string missing = home.path("docs/missing.md").string();
  json docs = call("open_paths", {{"paths", {a.string(), empty.string(), c.string(), shown.string(), missing}}});
  // The file is rewritten after the call; the held text must still be the text read at the call.
  home.write("docs/a.md", "changed after the drop\n");

  ASSERT_EQ(docs.size(), 5u);
  // Index 4 failed, so index 3 is the last document opened and the only one sent with its text
  // inline.
  EXPECT_EQ(docs[3]["content"], "shown\n") << "the last opened, though not the last named";
  EXPECT_FALSE(docs[3].contains("held"));
  EXPECT_EQ(docs[1]["content"], "") << "an empty text costs nothing to send";
  EXPECT_TRUE(docs[4].contains("error"));
  for (int i : {0, 2}) {
    EXPECT_FALSE(docs[i].contains("content")) << i;
    EXPECT_EQ(docs[i]["held"]["ticket"], docs[0]["held"]["ticket"]) << i;
  }
  EXPECT_EQ(docs[0]["eol"], "crlf");
  EXPECT_EQ(docs[2]["encoding"], "utf16le");
  const json& held = docs[0]["held"];
  // A negative index and a fractional ticket are both refused.
  EXPECT_NE(rejection("held_texts", {{"ticket", held["ticket"]}, {"index", -1}}), "<answered>");
  EXPECT_NE(rejection("held_texts", {{"ticket", 0.5}, {"index", 0}}), "<answered>");
  // Built by hand because held_texts answers raw bytes, which the fixture's JSON parse would
  // reject.
  Request req;
  req.command = "held_texts";
  req.args = {{"ticket", held["ticket"]}, {"index", 0}};
  Call taken{req, state, shell, Args(req)};
  const std::string bytes = table.find("held_texts")->body(taken).body;
  EXPECT_EQ(bytes.size(), held["size"].get<std::size_t>());
  EXPECT_EQ(held["piece"].get<std::uint64_t>(), ByteTickets::kPiece);
  // Each held document names its slice of the shared bytes by at and length.
  auto text_of = [&](const json& d) { return bytes.substr(d["held"]["at"].get<std::size_t>(), d["held"]["length"].get<std::size_t>()); };
  EXPECT_EQ(text_of(docs[0]), "# 甲\nend\n");
  EXPECT_EQ(text_of(docs[2]), "c\n");
  EXPECT_EQ(known(a.string()), "# 甲\nend\n");
  // The first take consumed the ticket, so asking for the same index again is refused.
  EXPECT_NE(rejection("held_texts", {{"ticket", held["ticket"]}, {"index", 0}}), "<answered>") << "taken once";
}

TEST_F(Documents, OpenPathsOfNothingOpenableWritesNoSettings) {
  json docs = call("open_paths", {{"paths", {home.path("none.md").string()}}});
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].contains("error"));
  // Nothing opened, so no settings file is created at all.
  EXPECT_FALSE(fs::exists(home.path("data/settings.json")));
}

// Through the dispatcher: what settings.json held when each answer left.
struct FileAtAnswer : Responder {
  explicit FileAtAnswer(fs::path f) : file(std::move(f)) {}
  void reply(Reply) override { seen.set_value(fs::exists(file) ? TempHome::read(file) : "<none>"); }
  void reject(std::string m) override { seen.set_value("rejected: " + m); }
  fs::path file;
  std::promise<std::string> seen;
};

// Expected files: at the first answer no file exists yet, because the answer goes out before the
// write. At the second answer the file holds the first step's list, so that write finished before
// the next command ran. The third open fails and leaves the list from step two in place.
TEST_F(Documents, OpenedDocumentsAreAnsweredBeforeTheRecentListIsWrittenAndItIsWrittenBeforeTheNextCommand) {
  const fs::path a = home.write("docs/a.md", "a\n"), b = home.write("docs/b.md", "b\n"), c = home.write("docs/c.md", "c\n");
  const fs::path file = home.path("data/settings.json");
  struct Step {
    const char* command;
    json args;
    json recent_on_disk;  // null: no file yet
  };
  const Step steps[] = {
      {"open_paths", {{"paths", {a.string(), b.string()}}}, nullptr},
      {"open_path", {{"path", c.string()}}, json::array({b.string(), a.string()})},
      {"open_paths", {{"paths", {home.path("docs/none.md").string()}}}, json::array({c.string(), b.string(), a.string()})},
  };
  std::vector<std::shared_ptr<FileAtAnswer>> answers;
  {
    // The dispatcher is destroyed at the end of this block, before any future is read.
    Dispatcher dispatcher(table, state, shell);
    for (const Step& step : steps) {
      auto r = std::make_shared<FileAtAnswer>(file);
      answers.push_back(r);
      Request req;
      req.command = step.command;
      req.args = step.args;
      req.responder = r;
      ASSERT_TRUE(dispatcher.dispatch_command(std::move(req)));
    }
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Blocks until that command's answer has been delivered.
    std::string seen = answers[i]->seen.get_future().get();
    json recent = seen == "<none>" ? json() : json::parse(seen).value("recent", json());
    EXPECT_EQ(recent, steps[i].recent_on_disk) << steps[i].command << " #" << i << ": " << seen;
  }
  EXPECT_EQ(json::parse(TempHome::read(file))["recent"], json::array({c.string(), b.string(), a.string()}));
}

TEST_F(Documents, ASettingsFileThatCannotBeWrittenLeavesTheOpenAnsweredAndTheListInMemory) {
  // A regular file stands where the data folder should be, so settings.json cannot be written; the
  // opens still answer, and the list is kept in memory.
  home.write("data", "a file where the data folder should be");
  const fs::path doc = home.write("docs/a.md", "a\n");
  EXPECT_EQ(call("open_path", {{"path", doc.string()}})["content"], "a\n");
  EXPECT_EQ(call("open_paths", {{"paths", {doc.string()}}})[0]["content"], "a\n");
  EXPECT_EQ(settings("recent"), json::array({doc.string()}));
  EXPECT_TRUE(fs::is_regular_file(home.path("data")));
}

TEST_F(Documents, SavedTextReadsBackInEveryEncoding) {
  const std::string text = "# 标题\n中文 and 😀\n\nend\n";
  struct Case {
    const char* encoding;
    bool bom;
    const char* eol;
    // GBK text with a byte order mark is detected as gb18030, so the written and detected names
    // can differ.
    const char* read_as;  // what detection reports for the written bytes
  } cases[] = {
      {"utf8", false, "lf", "utf8"},      {"utf8", true, "crlf", "utf8"},
      {"utf16le", true, "crlf", "utf16le"}, {"utf16be", true, "lf", "utf16be"},
      {"gb18030", false, "crlf", "gb18030"}, {"gbk", true, "lf", "gb18030"},
  };
  for (const auto& c : cases) {
    std::string name = std::string(c.encoding) + (c.bom ? "-bom-" : "-") + c.eol + ".md";
    fs::path doc = home.path(name);
    json reply = call("save_file", {{"args", {{"filePath", doc.string()}, {"content", text}, {"encoding", c.encoding},
                                              {"eol", c.eol}, {"bom", c.bom}, {"manual", true}}}});
    // A save answers no content field, and its mtime must equal the file's own.
    EXPECT_EQ(reply, json({{"baseUrl", ""}, {"bom", c.bom}, {"encoding", c.encoding}, {"eol", c.eol},
                           {"mtime", file_mtime_ms(doc)}, {"path", doc.string()}}))
        << name;
    TextFile back = read_text_file(doc);
    EXPECT_EQ(back.content, text) << name;
    EXPECT_EQ(back.encoding, c.read_as) << name;
    EXPECT_EQ(back.eol, c.eol) << name;
    EXPECT_EQ(known(doc.string()), text) << name;
  }
  // Each case writes a different file, so recent ends with one entry per case.
  EXPECT_EQ(settings("recent").size(), std::size(cases));
}

TEST_F(Documents, SaveEdgeCases) {
  fs::path doc = home.path("plain.md");
  // Positional form: path, content, encoding. The missing eol and bom default to lf and false, and
  // ASCII-only bytes are detected as UTF-8.
  json reply = call("save_file", {{"args", json::array({doc.string(), "ascii", "gbk"})}});
  EXPECT_EQ(read_text_file(doc).encoding, "utf8") << "pure ASCII saved as gbk reads back as UTF-8";
  EXPECT_EQ(reply["eol"], "lf");
  EXPECT_EQ(reply["bom"], false);

  // With no bom given, UTF-16LE bytes carry no mark and are detected as gb18030.
  call("save_file", {{"args", {{"filePath", doc.string()}, {"content", "é"}, {"encoding", "utf16le"}}}});
  EXPECT_EQ(read_text_file(doc).encoding, "gb18030") << "UTF-16 without a mark is not detected";

  // Null eol and bom are accepted as defaults; an unknown encoding name is echoed back and the
  // text is written in its UTF-8 bytes.
  reply = call("save_file", {{"args", {{"filePath", doc.string()}, {"content", "é"}, {"encoding", "latin1"},
                                       {"eol", nullptr}, {"bom", nullptr}}}});
  EXPECT_EQ(reply["encoding"], "latin1") << "an unknown name is echoed";
  EXPECT_EQ(TempHome::read(doc), "é");
}

TEST_F(Documents, SaveLinkedDocumentKeepsTheLink) {
  fs::path real = home.write("real.md", "old");
  // Saving through the link must write the target and leave the link itself a symlink.
  fs::create_symlink(real, home.path("link.md"));
  call("save_file", {{"args", {{"filePath", home.path("link.md").string()}, {"content", "new"}}}});
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(home.path("link.md"))));
  EXPECT_EQ(TempHome::read(real), "new");
}

TEST_F(Documents, FailedSaveRejectsWithTheCompositeTextAndChangesNothing) {
  // The parent folders do not exist, so the save fails and must leave known_contents and recent
  // untouched.
  const std::string path = home.path("no/such/folder/a.md").string();
  EXPECT_EQ(rejection("save_file", {{"args", {{"filePath", path}, {"content", "x"}}}}),
            "保存失败：" + path + "\n\nNo such file or directory (os error 2)\n\n"
            "可能是文件被占用、没有写入权限或磁盘已满。");
  EXPECT_EQ(known(path), "<none>");
  EXPECT_TRUE(settings("recent").is_null() || settings("recent").empty());
}

// A real full disk: a 64 KB tmpfs. Mounting needs root (CAP_SYS_ADMIN), as the tests run.
TEST_F(Documents, SaveOnAFullDiskKeepsTheOriginal) {
  const fs::path disk = home.path("disk");
  fs::create_directories(disk);
  // The test is skipped, not failed, when the mount is refused.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Detached unmount in a destructor, so the tmpfs is released even when an assertion returns
  // early.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const fs::path doc = home.write("disk/doc.md", "the only good copy\n");
  call("open_path", {{"path", doc.string()}});

  std::string big;
  // 100000 copies of a 3-byte UTF-8 character make 300000 bytes, far more than the 64 KB disk.
  for (int i = 0; i < 100000; ++i) big += "中";
  EXPECT_EQ(rejection("save_file", {{"args", {{"filePath", doc.string()}, {"content", big}}}}),
            "保存失败：" + doc.string() + "\n\nNo space left on device (os error 28)\n\n"
            "可能是文件被占用、没有写入权限或磁盘已满。");
  EXPECT_TRUE(TempHome::read(doc) == "the only good copy\n") << "the original bytes were lost";
  // Only doc.md remains, so nothing written during the failed save is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 1) << "no temporary file left";
  // The failed save keeps the remembered text at the last good copy.
  EXPECT_EQ(known(doc.string()), "the only good copy\n");
}

// Tests run as root, whom a folder cannot refuse: the save runs in a child that gave up root.
constexpr uid_t kNobody = 65534;
// Acts only when running as root. It drops supplementary groups, then the gid, then the uid;
// setuid goes last because afterwards the gid could no longer change. Any failure exits with 99 so
// the child never saves as root.
void become_unprivileged() {
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
    ::_exit(99);
}

// The data folder is the saving user's own, as it always is: the program writes nothing
// private into a folder that belongs to someone else.
void hand_to_unprivileged(const fs::path& folder) {
  // A no-op unless running as root. lchown changes links themselves rather than their targets, and
  // a failed ASSERT returns early from this void function.
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  for (const auto& e : fs::recursive_directory_iterator(folder)) ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
}

std::string lines_of(const std::string& label, std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) out += label + " line " + std::to_string(i) + "\n";
  return out;
}

// A file that cannot be stat'ed counts as size 0.
off_t size_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_size : 0;
}

// The folder refuses new files, so the save rewrites the document where it stands; the
// writer is killed once the file grows past its old length, that is while the new bytes go in.
TEST_F(Documents, SaveKilledWhileRewritingInPlaceLosesNoText) {
  // The root must be traversable by the unprivileged child; the document stays writable while its
  // folder, 0555, refuses new entries.
  fs::permissions(home.root(), fs::perms(0755));
  const fs::path doc = home.write("closed/doc.md", "");
  ::chmod(doc.c_str(), 0666);
  ::chmod(doc.parent_path().c_str(), 0555);
  // An older snapshot already exists, so a torn file must be backed by a newer snapshot holding
  // that round's old text.
  ASSERT_TRUE(take_snapshot(state.history_dir, doc, "an earlier text\n", true, now_ms() - 1000));
  fs::create_directories(state.data_dir);
  // The child writes history under data_dir, which must belong to the user it becomes.
  hand_to_unprivileged(state.data_dir);
  // 24 MiB against 8 MiB of old text, so the file grows past its old length while the rewrite is
  // under way.
  const std::string new_text = lines_of("new", 24 << 20);

  for (int round = 0; round < 3; ++round) {
    const std::string old_text = lines_of("round " + std::to_string(round), 8 << 20);
    home.write("closed/doc.md", old_text);
    const off_t old_size = size_of(doc);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      become_unprivileged();
      try {
        call("save_file", {{"args", {{"filePath", doc.string()}, {"content", new_text}}}});
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    // Polls without blocking; if the child ends before the file grows, the loop ends with its real
    // exit status.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (size_of(doc) > old_size) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
    }
    // Only a normal exit with a non-zero code fails here; a child killed by the signal is
    // expected.
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the save failed, round " << round;

    const std::string on_disk = TempHome::read(doc);
    // The whole old or the whole new text means no tear; any other content must be covered by the
    // first listed snapshot.
    if (on_disk == old_text || on_disk == new_text) continue;
    auto versions = list_snapshots(state.history_dir, doc);
    ASSERT_FALSE(versions.empty());
    EXPECT_TRUE(read_snapshot(state.history_dir, doc, versions.front().id) == old_text)
        << "round " << round << ": the file was torn (" << on_disk.size() << " bytes) and its last text is lost";
  }
}

TEST_F(Documents, SaveArgsNamingAKeyTwiceIsRefused) {
  const fs::path doc = home.path("twice.md");
  // The raw body names content twice; parse_json reports which objects repeat a key, and those are
  // passed on as repeated_keys.
  JsonParse body = parse_json(R"({"args":{"filePath":)" + json(doc.string()).dump() +
                              R"(,"content":"kept","content":"replaced"}})");
  ASSERT_TRUE(body.value);
  EXPECT_EQ(rejection("save_file", *body.value, body.repeated_key_objects),
            "invalid args `args` for command `save_file`: duplicate field in struct SaveArgs");
  // The refusal happens before anything is written.
  EXPECT_FALSE(fs::exists(doc));
}

// The array form takes six positional fields. A five-element array whose fifth field has the wrong
// type reports the type, not the length.
TEST_F(Documents, SaveArgsRejections) {
  const std::string pre = "invalid args `args` for command `save_file`: ";
  struct Case {
    const char* name;
    json args;
    std::string reason;
  } cases[] = {
      {"missing path", {{"content", "x"}}, "missing field `filePath`"},
      {"null content", {{"filePath", "/a.md"}, {"content", nullptr}}, "invalid type: null, expected a string"},
      {"number for encoding", {{"filePath", "/a.md"}, {"content", ""}, {"encoding", 8}},
       "invalid type: integer `8`, expected a string"},
      {"text for bom", {{"filePath", "/a.md"}, {"content", ""}, {"bom", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
      {"array too short", json::array({"/a.md"}), "invalid length 1, expected struct SaveArgs with 6 elements"},
      {"array too long", json::array({"/a.md", "", "utf8", "lf", false, false, 1}),
       "invalid length 7, expected fewer elements in array"},
      {"array with a wrong type", json::array({"/a.md", "", "utf8", "lf", 1}),
       "invalid type: integer `1`, expected a boolean"},
      {"text", "x", "invalid type: string \"x\", expected struct SaveArgs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejection("save_file", {{"args", c.args}}), pre + c.reason) << c.name;
  }
  // With no args key at all, the message comes from the command's own key check instead of the
  // struct parse.
  EXPECT_EQ(rejection("save_file", json::object()),
            pre + "command save_file missing required key args");
}

}  // namespace
}  // namespace penlume
