/*
 * Tests the per-document version history. take_snapshot stores text in a folder named from a hash
 * of the document's absolute path. list_snapshots and read_snapshot read that folder back, and the
 * history_* commands wrap them for the page. The History fixture gives each test a fresh temporary
 * home, whose data/history folder and docs/Note.md path the helpers ids() and folder() share.
 * Saves through save_file queue their version writes, so each test settles that queue in TearDown,
 * and one test blocks the queue on purpose to show that a save answers first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <signal.h>
#include <sys/resource.h>

#include "fileio/document_save.h"
#include "fileio/history_store.h"
#include "fileio/version_queue.h"
#include "main/command_groups.h"
#include "support/command_runner.h"
#include "support/temp_home.h"

namespace penlume {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// Base clock in milliseconds that the tests add offsets to; a stored version's id is its time in
// decimal, so kT + 180000 gives the id "1700000180000".
constexpr std::uint64_t kT = 1'700'000'000'000;

struct History : ::testing::Test {
  TempHome home;
  // Nothing creates this folder up front; take_snapshot creates it, and the per-document folder
  // below it, on its first store.
  fs::path dir = home.path("data/history");
  std::string doc = home.path("docs/Note.md").string();

  // Keeps list_snapshots' order, which these tests show is newest first, so front() is the newest
  // id.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& e : list_snapshots(dir, doc)) out.push_back(e.id);
    return out;
  }
  // The folder take_snapshot writes into, so tests can plant or inspect files in it directly.
  fs::path folder() { return snapshot_dir(dir, doc); }
  // Saves queue versions behind their answers; the next test's folder must not receive them.
  void TearDown() override { settle_version_writes(); }
};

// Only the history commands are registered, rooted at the data folder; their data/history is the
// fixture's dir, which lets tests mix command calls with folder().
struct HistoryCommands : testing::CommandRunner {
  explicit HistoryCommands(const fs::path& data) : CommandRunner(data, register_history_commands) {}
};

// The expected names are fixed hash outputs, so changing the hash or what it is fed moves every
// existing history. A relative path is made absolute against the current folder before hashing, so
// both spellings share one folder.
TEST(SnapshotDir, NamedByHashOfExactAbsolutePath) {
  EXPECT_EQ(snapshot_dir("/h", "/docs/Note.md"), fs::path("/h/e9df2f1820a068d3a467"));
  // Letter case makes another document on Linux, so another folder.
  EXPECT_EQ(snapshot_dir("/h", "/docs/note.md"), fs::path("/h/f04a432afbf4b3746094"));
  EXPECT_EQ(snapshot_dir("/h", "rel.md"), snapshot_dir("/h", fs::current_path() / "rel.md"));
}

// Traces the storing rules: text identical to the newest version is never stored, even by hand. An
// automatic store needs 180000 ms since the newest id. The new id is the larger of now and newest
// + 1. So "c" at kT+180000 collides and becomes ...180001, and "d" at kT becomes ...180002. For
// "e", 180012 − 180002 = 10 ms, so the gap counts from the newest id, not the wall clock.
TEST_F(History, StoringRulesFollowTheClock) {
  struct Step {
    const char* text;
    bool manual;
    std::uint64_t now;
    bool stored;
    const char* newest;
  };
  const Step steps[] = {
      {"a", false, kT, true, "1700000000000"},             // no history yet: automatic stores
      {"a", true, kT + 500000, false, "1700000000000"},    // identical text never stored
      {"b", false, kT + 179999, false, "1700000000000"},   // automatic within three minutes
      {"b", false, kT + 180000, true, "1700000180000"},    // exactly three minutes later
      {"c", true, kT + 180000, true, "1700000180001"},     // same millisecond: next id
      {"d", true, kT, true, "1700000180002"},              // clock set back: ids still rise
      {"e", false, kT + 180002 + 10, false, "1700000180002"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.text + std::string(" at ") + std::to_string(s.now - kT));
    EXPECT_EQ(take_snapshot(dir, doc, s.text, s.manual, s.now), s.stored);
    EXPECT_EQ(ids().front(), s.newest);
  }
  // a, b, c and d were stored; the repeated "a" and the early "b" and "e" were not.
  EXPECT_EQ(ids().size(), 4u);
  EXPECT_EQ(read_snapshot(dir, doc, "1700000180001"), "c");
}

// meta.json ({"path": doc}) is rewritten on every call, even one that stores no version, so a lost
// meta file comes back on the next save.
TEST_F(History, MetaRewrittenEvenWhenNothingStored) {
  ASSERT_TRUE(take_snapshot(dir, doc, "same", true, kT));
  fs::remove(folder() / "meta.json");
  EXPECT_FALSE(take_snapshot(dir, doc, "same", true, kT + 1));
  EXPECT_EQ(json::parse(TempHome::read(folder() / "meta.json")), json({{"path", doc}}));
}

// 101 versions at kT..kT+100 are stored; only the oldest (kT) is pruned, leaving kT+1 as the last
// entry and kT+100 as the first.
TEST_F(History, KeepsNewestHundred) {
  for (std::uint64_t i = 0; i < 101; ++i)
    ASSERT_TRUE(take_snapshot(dir, doc, std::to_string(i) + " version", true, kT + i));
  auto entries = list_snapshots(dir, doc);
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front().time, kT + 100);
  EXPECT_EQ(entries.back().time, kT + 1);
  EXPECT_FALSE(fs::exists(folder() / (std::to_string(kT) + ".md")));
}

// A version name is an optional '+' and then digits, ending in a lowercase ".md", with the number
// fitting in 64 bits; 18446744073709551616 is 2^64, one past the largest. id keeps the name as
// written, and time is its value ("007" → 7). Entries sort by time, descending (20, 7, 5), and
// size is the byte count ("xyz" → 3).
TEST_F(History, ListsOnlyVersionFiles) {
  const std::pair<const char*, bool> names[] = {
      {"20.md", true},    {"+5.md", true},  {"007.md", true},
      {"meta.json", false}, {".md", false},  {"+.md", false},   {"-5.md", false},
      {"5.MD", false},    {"a5.md", false}, {"18446744073709551616.md", false},
      {"5.md.tmp", false}, {".30.md.penlume-1.tmp", false},
  };
  // home.write takes a path relative to the temporary home, hence the fs::relative.
  for (const auto& [name, _] : names) home.write(fs::relative(folder() / name, home.root()), "xyz");
  auto entries = list_snapshots(dir, doc);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, "20");
  EXPECT_EQ(entries[1].id, "007");
  EXPECT_EQ(entries[1].time, 7u);
  EXPECT_EQ(entries[2].id, "+5");
  EXPECT_EQ(entries[2].time, 5u);
  EXPECT_EQ(entries[2].size, 3u);
}

// The leftover name starts with '.' and ends in ".tmp", so it is not a version. The newest stays
// "full text", and the same text at kT+10 is not stored again.
TEST_F(History, LeftoverTemporaryFileNeverCountsAsNewest) {
  ASSERT_TRUE(take_snapshot(dir, doc, "full text", true, kT));
  // What a crash in the middle of writing a later version leaves behind.
  home.write(fs::relative(folder() / ("." + std::to_string(kT + 9) + ".md.penlume-77.tmp"), home.root()),
             "full");
  EXPECT_FALSE(take_snapshot(dir, doc, "full text", true, kT + 10));
  EXPECT_EQ(ids(), std::vector<std::string>{std::to_string(kT)});
}

// Lets a test make every write longer than `bytes` fail, as a full disk would.
struct FileSizeLimit {
  // SIGXFSZ is ignored first so that a write past the limit fails with an error instead of killing
  // the test process. The destructor restores the limit and then the handler.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit l = saved;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
  }
  // The whole soft and hard pair is kept, so the destructor puts back exactly the limits that were
  // in force before.
  rlimit saved{};
  sighandler_t old_handler;
};

// A 4096-byte version under a 1024-byte limit fails to write. take_snapshot answers false and
// leaves only the earlier version and meta.json, with no temporary file.
TEST_F(History, FailedVersionWriteLeavesNoPartialFile) {
  ASSERT_TRUE(take_snapshot(dir, doc, "short", true, kT));
  {
    FileSizeLimit limit(1024);
    EXPECT_FALSE(take_snapshot(dir, doc, std::string(4096, 'x'), true, kT + 1));
  }
  EXPECT_EQ(ids(), std::vector<std::string>{std::to_string(kT)});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::to_string(kT) + ".md", "meta.json"}));
  // The next save still compares against the last whole version.
  EXPECT_FALSE(take_snapshot(dir, doc, "short", true, kT + 2));
}

// data/history is a regular file, so the per-document folder cannot be made; take_snapshot answers
// false rather than throwing, and the listing is empty.
TEST_F(History, FolderThatCannotBeCreatedStoresNothing) {
  home.write("data/history", "a file where the folder should be");
  EXPECT_FALSE(take_snapshot(dir, doc, "text", true, kT));
  EXPECT_TRUE(list_snapshots(dir, doc).empty());
}

// Answers are JSON text: history_snapshot gives "true" or "false" as take_snapshot does, and
// history_list gives an array of {id, time, size}. A version taken by the command has an id equal
// to its time, so the expected text reuses id as the time.
TEST_F(History, CommandsAnswerInPageShape) {
  HistoryCommands cmds(home.path("data"));
  std::string file = doc;
  EXPECT_EQ(cmds.call("history_snapshot", {{"file", file}, {"content", "one"}}), "true");
  EXPECT_EQ(cmds.call("history_snapshot", {{"file", file}, {"content", "one"}}), "false");
  home.write(fs::relative(folder() / "+5.md", home.root()), "five");

  json list = json::parse(cmds.call("history_list", {{"file", file}}));
  ASSERT_EQ(list.size(), 2u);
  std::string id = list[0]["id"];
  EXPECT_EQ(cmds.call("history_list", {{"file", file}}),
            R"([{"id":")" + id + R"(","time":)" + id + R"(,"size":3},{"id":"+5","time":5,"size":4}])");
  EXPECT_EQ(cmds.call("history_read", {{"file", file}, {"id", id}}), "\"one\"");
  // Only the digits of an id name the file: "+5" reads and removes "5.md".
  EXPECT_THROW(cmds.call("history_read", {{"file", file}, {"id", "+5"}}), CommandError);
  EXPECT_EQ(cmds.call("history_remove", {{"file", file}, {"id", "+5"}}), "null");
  EXPECT_EQ(json::parse(cmds.call("history_list", {{"file", file}})).size(), 2u);

  // Removing the same version twice answers null both times: removing a missing version is not an
  // error.
  EXPECT_EQ(cmds.call("history_remove", {{"file", file}, {"id", id}}), "null");
  EXPECT_EQ(cmds.call("history_remove", {{"file", file}, {"id", id}}), "null");
  EXPECT_EQ(json::parse(cmds.call("history_list", {{"file", file}})).size(), 1u);
}

// Both ids name no file (the one with no digits as well), and the rejection carries only the
// system message and error number, with no path or id.
TEST_F(History, ReadFailureRejectsWithSystemTextAlone) {
  HistoryCommands cmds(home.path("data"));
  for (const char* id : {"123", "no digits"}) {
    SCOPED_TRACE(id);
    try {
      cmds.call("history_read", {{"file", doc}, {"id", id}});
      ADD_FAILURE() << "read of a missing version answered";
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
    }
  }
}

// Points the settings file into the temporary home, so AppState's settings path lies inside the
// test's own folder.
Settings settings_in(const TempHome& home) {
  Settings s;
  s.path = home.path("data/settings.json");
  return s;
}

// save_file keeps the text on disk as a version before writing. When the write then fails under
// the limit, the document is unchanged, and the single version holds the old text with CRLF turned
// to LF ("old text\r\n" → "old text\n").
TEST_F(History, SaveKeepsFirstVersionEvenWhenWriteFails) {
  AppState state(home.path("data"), settings_in(home));
  std::string path = home.write("docs/Note.md", "old text\r\n").string();
  SaveArgs args;
  args.filePath = path;
  args.content = std::string(4096, 'n');
  {
    FileSizeLimit limit(1024);
    EXPECT_THROW(save_file(state, args), CommandError);
  }
  EXPECT_EQ(TempHome::read(path), "old text\r\n");
  auto entries = list_snapshots(state.history_dir, path);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(read_snapshot(state.history_dir, path, entries[0].id), "old text\n");
}

// With old text on disk, an automatic save keeps only the old text as a version; a manual save
// also keeps the new text, which becomes the newest.
TEST_F(History, SaveKeepsOldAndNewTextByManualRule) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "automatic");
    TempHome fresh;
    AppState state(fresh.path("data"), settings_in(fresh));
    std::string path = fresh.write("doc.md", "old").string();
    SaveArgs args;
    args.filePath = path;
    args.content = "new";
    args.manual = manual;
    save_file(state, args);
    auto entries = list_snapshots(state.history_dir, path);
    ASSERT_EQ(entries.size(), manual ? 2u : 1u);
    EXPECT_EQ(read_snapshot(state.history_dir, path, entries[0].id), manual ? "new" : "old");
  }
}

// For a file not yet on disk there is no old text, so the saved text becomes the first version
// under either rule.
TEST_F(History, SaveOfNewFileKeepsItsTextAsFirstVersion) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "automatic");
    TempHome fresh;
    AppState state(fresh.path("data"), settings_in(fresh));
    SaveArgs args;
    args.filePath = fresh.path("new.md").string();
    args.content = "first words";
    args.manual = manual;
    save_file(state, args);
    auto entries = list_snapshots(state.history_dir, args.filePath);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(read_snapshot(state.history_dir, args.filePath, entries[0].id), "first words");
  }
}

TEST_F(History, SaveAnswersBeforeItsVersionIsWrittenAndEveryReaderWaitsForIt) {
  AppState state(home.path("data"), settings_in(home));
  std::promise<void> open_gate;
  std::shared_future<void> gate = open_gate.get_future().share();
  // The queue runs in order, so this blocker holds every later version write, including the
  // save's, until the gate opens.
  queue_version_write([gate] { gate.wait(); });
  SaveArgs args;
  args.filePath = home.path("new.md").string();
  args.content = "saved";
  args.manual = true;
  auto saving = std::async(std::launch::async, [&] { return save_file(state, args); });
  // A bound for a broken build only: a save that waits on the history never answers here.
  ASSERT_EQ(saving.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(saving.get()["path"], args.filePath);
  EXPECT_EQ(TempHome::read(args.filePath), "saved");
  EXPECT_FALSE(fs::exists(snapshot_dir(state.history_dir, args.filePath)));

  // Started before the gate opens, this listing must wait for the queued write; after set_value it
  // sees exactly the one version.
  auto listing = std::async(std::launch::async, [&] { return list_snapshots(state.history_dir, args.filePath); });
  open_gate.set_value();
  auto entries = listing.get();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(read_snapshot(state.history_dir, args.filePath, entries[0].id), "saved");
}

}  // namespace
}  // namespace penlume
